#!/usr/bin/env bash
# game/frame is the game's floor: what it declares, some folder besides the roof needs. A declaration
# of a game/frame header that only game/app or game/input names (the tests aside) belongs in a header
# beside that code, where a reader of the floor does not meet it. Each function, variable, constant,
# type and macro at namespace scope of a game/frame header must be named in the code of a file
# outside game/app, game/input and the tests (comments and string literals left out): a caller, or
# the owner that defines it. A name written inside another declaration of a game/frame header (a
# constant in a record's array size, a record in a function's signature) counts only while that
# declaration is itself used so, and a declaration's own line does not count for it. An enumeration
# counts as one, named when its name or any of its enumerators is. Members of a class are left to
# their class, names in an unnamed namespace to their file, and a declaration nothing names at all to
# check_unreferenced_functions.sh. Reads the sources only (with universal-ctags, as
# check_one_declaration.sh does).
# Usage: check_frame_declarations.sh SOURCE_DIR
set -uo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
cd "$1" || exit 1
command -v ctags >/dev/null || { echo "ctags (universal-ctags) is needed"; exit 1; }
command -v perl >/dev/null || { echo "perl is needed"; exit 1; }

tags=$(mktemp)
trap 'rm -f "$tags"' EXIT
mapfile -t frame_headers < <(find game/frame -name '*.h' | sort)
ctags --languages=C++ --langmap=C++:+.h --kinds-C++=cdefgpstuvx --fields=+nZse --extras=-q -f - \
  "${frame_headers[@]}" >"$tags" 2>/dev/null
[ -s "$tags" ] || { echo "ctags read no declaration of game/frame"; exit 1; }

find game tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) | sort |
perl -I"$tools" -MBlankCode=blank_code -e '
  use strict; use warnings;
  my $tagFile = shift;
  # The floor: each declaration at namespace scope, grouped (an enumerator goes with its enumeration).
  my (%groupsOf, %declaredAt, %ranges, %groups);
  open(my $t, "<", $tagFile) or die;
  while (<$t>) {
    next if /^!/;
    chomp;
    my ($name, $file, undef, @fields) = split /\t/;
    next if $name =~ /^__anon/;
    my ($line, $end, $scope) = (0, 0, "");
    for (@fields) {
      $line = $1 if /^line:(\d+)$/;
      $end = $1 if /^end:(\d+)$/;
      $scope = $1 if /^scope:(.*)$/;
    }
    next if $scope =~ /^(class|struct|union):/ || $scope =~ /^namespace:__anon/;
    my $group = $name;
    if ($scope =~ /^enum:(.*)$/) { $group = $1; $group =~ s/.*:://; }
    my $key = "$file\t$group";
    $groups{$key} = 1;
    $groupsOf{$name}{$key} = 1;
    $declaredAt{"$file\t$line\t$name"} = 1;
    push @{$ranges{$file}}, [$line, $end > $line ? $end : $line, $key];
  }
  close $t;
  my $names = join("|", map { quotemeta } sort { length($b) <=> length($a) } keys %groupsOf);
  my $word = qr/(?<![A-Za-z0-9_])($names)(?![A-Za-z0-9_])/;

  my (%direct, %roof, %needs);  # needs{A}{B}: A is needed when B is
  while (my $file = <STDIN>) {
    chomp $file;
    open(my $f, "<", $file) or next;
    local $/; my $text = <$f>; close $f;
    # Comments and string literals blanked, their line breaks kept so lines keep their numbers.
    $text = blank_code($text);
    my $inRoof = $file =~ m{^game/(app|input)/};
    my $n = 0;
    for my $line (split /\n/, $text, -1) {
      ++$n;
      while ($line =~ /$word/g) {
        my $name = $1;
        if ($inRoof) { $roof{$name}++; next; }
        if (!$ranges{$file}) { $direct{$_}++ for keys %{$groupsOf{$name}}; next; }
        next if $declaredAt{"$file\t$n\t$name"};
        # The innermost declaration of this header around the line, if any.
        my ($inner, $span);
        for my $r (@{$ranges{$file}}) {
          next if $n < $r->[0] || $n > $r->[1];
          ($inner, $span) = ($r->[2], $r->[1] - $r->[0]) if !defined $span || $r->[1] - $r->[0] < $span;
        }
        for my $key (keys %{$groupsOf{$name}}) {
          if (!defined $inner) { $direct{$key}++; }
          elsif ($inner ne $key) { $needs{$key}{$inner} = 1; }
        }
      }
    }
  }

  # A declaration written inside another one is used wherever that one is.
  sub spread {
    my ($used) = @_;
    for (my $grew = 1; $grew; ) {
      $grew = 0;
      for my $key (keys %groups) {
        next if $used->{$key};
        next unless grep { $used->{$_} } keys %{$needs{$key} || {}};
        $used->{$key} = 1; $grew = 1;
      }
    }
  }
  my %needed = map { $_ => 1 } grep { $direct{$_} } keys %groups;
  my %roofUsed;
  for my $name (keys %roof) { $roofUsed{$_} = 1 for keys %{$groupsOf{$name}}; }
  spread(\%needed);
  spread(\%roofUsed);
  my $bad = 0;
  for my $key (sort keys %groups) {
    next if $needed{$key} || !$roofUsed{$key};
    my ($file, $group) = split /\t/, $key;
    print "$file: $group is used only by game/app or game/input: declare it in a header beside that code\n";
    $bad++;
  }
  printf "%d declarations in game/frame headers, each used outside game/app and game/input: %s\n",
         scalar(keys %groups), $bad ? "NO" : "yes";
  exit($bad ? 1 : 0);
' "$tags"
