// The two ways the loader moves between stacks. Neither makes a system call: a switch is a few
// register moves, so a system-layer call from the application stack costs nanoseconds.
//
// zyr_stack_switch (saveSp, newSp) -> true
//   Suspends the running coroutine: pushes the callee-saved registers, stores the stack pointer
//   in *saveSp, loads newSp and pops the other coroutine's saved registers. A new coroutine's
//   stack is prepared so that the pops find zeros and the final return lands in
//   zyr_coroutine_boot. The floating-point control words are the thread's, shared by all of its
//   coroutines, and are left alone: reading MXCSR alone costs more than the rest of a switch.
//
// zyr_stack_call (newSp, fn, context, spOut)
//   Calls fn(context) on another stack and comes back: stores the caller's stack pointer in *spOut
//   (the lowest live address of the stack being left, so that a call the other way can start
//   below it), moves to newSp (aligned down to 16), calls, and returns on the original stack.
//   fn itself preserves the callee-saved registers, so only the frame pointer is kept here.

        .text

        .globl  zyr_stack_switch
        .hidden zyr_stack_switch
        .type   zyr_stack_switch, @function
        // The whole switch within one cache line: placed across two, it measured about 2 ns
        // slower a round trip.
        .p2align 6
zyr_stack_switch:
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %rsp, (%rdi)
        movq    %rsi, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        // A return here would almost always be mispredicted (the processor expects the caller
        // of this coroutine, not the other one), and that costs more than the whole switch; an
        // indirect jump to the same address is predicted from where it went before.
        movl    $1, %eax
        popq    %rcx
        jmpq    *%rcx
        .size   zyr_stack_switch, .-zyr_stack_switch

// The first code of every coroutine. The frame chain ends here, so unwinders and backtraces stop
// instead of walking into the zeros above. zyr_coroutine_start never returns.
        .globl  zyr_coroutine_boot
        .hidden zyr_coroutine_boot
        .hidden zyr_coroutine_start
        .type   zyr_coroutine_boot, @function
        .p2align 4
zyr_coroutine_boot:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        andq    $-16, %rsp
        call    zyr_coroutine_start
        ud2
        .cfi_endproc
        .size   zyr_coroutine_boot, .-zyr_coroutine_boot

        .globl  zyr_stack_call
        .hidden zyr_stack_call
        .type   zyr_stack_call, @function
        .p2align 4
zyr_stack_call:
        .cfi_startproc
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register rbp
        movq    %rsp, (%rcx)
        movq    %rdi, %rsp
        andq    $-16, %rsp
        movq    %rdx, %rdi
        call    *%rsi
        movq    %rbp, %rsp
        popq    %rbp
        .cfi_def_cfa rsp, 8
        ret
        .cfi_endproc
        .size   zyr_stack_call, .-zyr_stack_call

// No executable stack for the program that links this.
        .section .note.GNU-stack, "", @progbits
