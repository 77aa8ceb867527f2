#!/usr/bin/env bash
# Every function a game header declares, at namespace scope or as a member of a class, is named by
# code somewhere else: a caller, a test, a table. A name in a comment or a string does not count
# (both are blanked first). One that only its header and its own definition name is dead code and
# goes, unless the game offers it on purpose: those are on the keep-list, unreferenced_keep.txt,
# each with what it is for. A member that a library calls through its concept, never by name in our
# code (an allocator's Malloc), is on unreferenced_concepts.txt with the concept. An entry of
# either list that no game header declares, or that code names now, fails too. Destructors,
# operators and constructors are left out, and names in an unnamed namespace left to their file.
# Reads the sources only (with universal-ctags, as check_one_declaration.sh does).
# Usage: check_unreferenced_functions.sh SOURCE_DIR [LIST_DIR]
#   LIST_DIR holds the two lists (by default the folder of this script).
set -uo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
lists=$(cd "${2:-$tools}" && pwd) || exit 1
# How the findings name the lists: as given, or as the tree's own.
shown=${2:-tests/tools}
shown=${shown%/}/
[ "$shown" = ./ ] && shown=""
cd "$1" || exit 1
command -v ctags >/dev/null || { echo "ctags (universal-ctags) is needed"; exit 1; }
command -v perl >/dev/null || { echo "perl is needed"; exit 1; }

tags=$(mktemp)
sources=$(mktemp)
trap 'rm -f "$tags" "$sources"' EXIT
mapfile -t files < <(find game -name '*.h' -o -name '*.cpp' | sort)
ctags --languages=C++ --langmap=C++:+.h --kinds-C++=fp --fields=+Zsn --extras=-q -f - "${files[@]}" >"$tags"
# The code that may name them: the tree's sources, but for the checks' own fixture trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' '*.c' '*.inc' ':!:tests/tools/fixtures' >"$sources"
else
  find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -not -path './build*' \
    -not -path './tests/tools/fixtures/*' | sed 's|^\./||' >"$sources"
fi

perl -I"$tools" -MBlankCode=blank_file -e '
  use strict; use warnings;
  my ($tagFile, $sourceList, $keepFile, $conceptFile, $keepShown, $conceptShown) = @ARGV;
  # Each function of the game: how many places declare or define it, and where a header does.
  my (%places, %declared);
  open(my $t, "<", $tagFile) or die "no tags\n";
  while (<$t>) {
    next if /^!/;
    chomp;
    my ($name, $file, undef, undef, @fields) = split /\t/;
    my ($scope, $line) = ("", 0);
    for (@fields) {
      $scope = $1 if /^scope:(.*)$/;
      $line = $1 if /^line:(\d+)$/;
    }
    next if $name =~ /^(__anon|~|operator\b)/ || $scope =~ /__anon/ || $scope =~ /^enum:/;
    my $class = $scope =~ /^(?:class|struct|union):(.*)$/ ? $1 : "";
    next if $class ne "" && $name eq ($class =~ s/.*:://r);  # a constructor
    $places{$name}++;
    next unless $file =~ /\.h$/;
    my $shown = $class ne "" ? "${class}::$name" : $name;
    $declared{$shown} //= "$file:$line";
  }
  close $t;
  my %bare = map { my $n = $_; $n =~ s/.*:://; ($_ => $n) } keys %declared;
  my %wanted = map { $_ => 1 } values %bare;

  # How often code names each, as a word.
  my %uses;
  open(my $s, "<", $sourceList) or die "no sources\n";
  while (my $file = <$s>) {
    chomp $file;
    my $text = blank_file($file);
    next unless defined $text;
    while ($text =~ /([A-Za-z_][A-Za-z0-9_]*)/g) { $uses{$1}++ if $wanted{$1}; }
  }
  close $s;

  # The two lists: "NAME what it is for", one a line; "#" begins a note.
  sub readList {
    my ($path, $shownPath) = @_;
    my @entries;
    open(my $l, "<", $path) or return ();
    while (my $line = <$l>) {
      next if $line =~ /^\s*(#|$)/;
      my ($name, $reason) = $line =~ /^\s*(\S+)\s*(.*?)\s*$/;
      push @entries, [$name, $reason, "$shownPath:$."];
    }
    close $l;
    return @entries;
  }
  my $bad = 0;
  my %listed;
  for my $list ([$keepFile, $keepShown, "kept"], [$conceptFile, $conceptShown, "a concept member"]) {
    for my $e (readList($list->[0], $list->[1])) {
      my ($name, $reason, $at) = @$e;
      $listed{$name} = 1;
      if (!exists $declared{$name}) {
        print "$at: $name is $list->[2] but no game header declares it: take it off the list\n"; $bad++;
      } elsif (($uses{$bare{$name}} // 0) > $places{$bare{$name}}) {
        print "$at: $name is $list->[2] as unreferenced but code names it now: take it off the list\n"; $bad++;
      } elsif ($reason eq "") {
        print "$at: $name is $list->[2] without saying what it is for\n"; $bad++;
      }
    }
  }
  # Code names a function by its bare name, so the declarations of one name (a member and its
  # overrides, say) are used or unused together, and one list entry covers them all.
  my (%byBare, %listedBare);
  push @{$byBare{$bare{$_}}}, $_ for sort keys %declared;
  $listedBare{$bare{$_}} = 1 for grep { exists $declared{$_} } keys %listed;
  my ($kept, $members) = (0, scalar(grep { /::/ } keys %declared));
  for my $bareName (sort keys %byBare) {
    next if ($uses{$bareName} // 0) > $places{$bareName};
    if ($listedBare{$bareName}) { $kept++; next; }
    my $name = $byBare{$bareName}[0];
    my $what = $name =~ /::/ ? "a member function" : "a function";
    print "$declared{$name}: $name, $what of a game header, is named by no other code: delete it, or keep it",
          " on $keepShown with what it is for\n";
    $bad++;
  }
  printf "%d functions declared in game headers (%d of them members), %d kept unreferenced on purpose; none" .
         " else unreferenced, every list entry true: %s\n", scalar(keys %declared), $members, $kept, $bad ? "NO" : "yes";
  exit($bad ? 1 : 0);
' "$tags" "$sources" "$lists/unreferenced_keep.txt" "$lists/unreferenced_concepts.txt" \
  "${shown}unreferenced_keep.txt" "${shown}unreferenced_concepts.txt"
