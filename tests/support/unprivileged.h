// File access checked as for an ordinary user, for tests of files this user may not read: root
// passes every mode bit, so while one of these lives the calling thread gives up the two
// capabilities that let it (the effective set only; the permitted set keeps them, and the
// destructor takes them back), and its real user becomes nobody's: access(2) judges by the real
// user, and as root it would still pass every mode bit. The effective and saved users stay root,
// so no capability is lost for good and the destructor can give the real user back. For any other
// user a mode 000 file already stops it, and nothing changes. Threads the test did not start keep
// their rights.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    if (!get(saved_)) throw std::runtime_error("capget failed");
    __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      data[capability / 32].effective &= ~(1u << (capability % 32));
    if (!set(data)) throw std::runtime_error("capset failed: root cannot give up reading every file here");
    dropped_ = true;
    // The thread's own real user, as the capabilities are the thread's own: the raw call, not the
    // C library's, which would change every thread's.
    if (::syscall(SYS_setresuid, kNobody, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) != 0) {
      set(saved_);
      throw std::runtime_error("setresuid failed: root cannot take an ordinary real user here");
    }
  }
  ~Unprivileged() {
    if (!dropped_) return;
    ::syscall(SYS_setresuid, static_cast<uid_t>(0), static_cast<uid_t>(-1), static_cast<uid_t>(-1));
    set(saved_);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  static bool get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  static constexpr uid_t kNobody = 65534;
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

}  // namespace testsupport
