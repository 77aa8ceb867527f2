#!/usr/bin/env bash
# The documents say what is true now: the README stays a short map, and the README and docs/ hold no
# notes on earlier rounds, no hash that names a commit, no history of a figure ("was 12, now 9"),
# no comparison with "the build before", and no date or count of cores but in docs/PERFORMANCE.md's
# head (everything before its first section), where the day and the machine its figures come from
# are said once. A date is refused where it dates something: written out ("18 December", "December
# 2026"), or as 2026-12-18 on a line that holds a measured figure; a setting's default day is not a
# figure. Run-by-run notes and old figures belong to the files' history. Each finding names its
# file and line. Needs no build: it reads the sources (and git, for the hashes).
# Usage: check_docs.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
bad=0
limit=120
lines=$(wc -l <README.md)
if [ "$lines" -gt "$limit" ]; then
  echo "README.md has $lines lines, more than $limit: move the detail into docs/"
  bad=1
fi
docs=(README.md docs/*.md)
if git rev-parse --git-dir >/dev/null 2>&1; then
  while IFS=: read -r file line word; do
    if git cat-file -e "$word^{commit}" 2>/dev/null; then
      echo "$file:$line: names commit $word"
      bad=1
    fi
  done < <(grep -noE '\b[0-9a-f]{7,40}\b' "${docs[@]}")
fi
perl -e '
  use strict; use warnings;
  my $month = qr/(?:January|February|March|April|May|June|July|August|September|October|November|December)/;
  my $number = qr/(?:one|two|three|four|five|six|seven|eight|nine|ten|twelve|sixteen)/;
  my $figure = qr/\b\d[\d,.]*\s*(?:ns|us|ms|s|x|%|KB|MB|GB|minutes?|seconds?|hours?)(?![A-Za-z])/;
  my @rules = (
    [qr/rounds? before|the latest round|the round after/i, "speaks of earlier rounds: say what is true now"],
    [qr/\bthe build before\b/i, "compares with \"the build before\": name what the figure is set against"],
    [qr/\bwas\s+(?:about\s+|at\s+)?\d[^.;]*?\bnow\s+(?:about\s+|at\s+)?\d/i,
     "tells a history (\"was N ... now M\"): give the current figure only"],
  );
  # Only outside docs/PERFORMANCE.md head.
  my @dated = (
    [qr/\b\d{1,2}\s+$month\b|\b$month\s+\d{4}\b/, "dates a figure: the day is said once, in docs/PERFORMANCE.md head"],
    [qr/\b$number(?:-core|(?:\s+[a-z]+){0,2}\s+cores?\b)|\b\d+(?:-core|(?:\s+[a-z]+){0,2}\s+cores?\b)/i,
     "counts cores: the machine is said once, in docs/PERFORMANCE.md head"],
  );
  my $bad = 0;
  for my $file (@ARGV) {
    open(my $f, "<", $file) or next;
    my @lines = <$f>;
    close $f;
    chomp @lines;
    my $body = $file ne "docs/PERFORMANCE.md";
    for my $i (0 .. $#lines) {
      my $line = $lines[$i];
      $body = 1 if $line =~ /^## /;
      # A history may run over a line break: the line and the start of the next are read together.
      my $next = $i < $#lines ? $lines[$i + 1] : "";
      my $joined = "$line $next";
      for my $rule (@rules) {
        next unless $line =~ $rule->[0] || ($joined =~ $rule->[0] && $-[0] < length($line));
        print "$file:", $i + 1, ": $rule->[1]\n    $line\n";
        $bad = 1;
      }
      next unless $body;
      my @found = grep { $line =~ $_->[0] } @dated;
      push @found, [undef, "dates a figure: the day is said once, in docs/PERFORMANCE.md head"]
        if !@found && $line =~ /\b\d{4}-\d{2}-\d{2}\b/ && $line =~ $figure;
      for my $rule (@found) {
        print "$file:", $i + 1, ": $rule->[1]\n    $line\n";
        $bad = 1;
      }
    }
  }
  exit $bad;
' "${docs[@]}" || bad=1
echo "README.md $lines lines of at most $limit; docs/ says what is true now: $([ $bad -eq 0 ] && echo yes || echo NO)"
exit $bad
