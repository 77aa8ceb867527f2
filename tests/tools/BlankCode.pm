# The source checks' view of C and C++ code: comments and literals blanked, so that a name written
# only in a comment or a string does not count as a use. Each line break is kept, so every line
# keeps its number. Raw strings (R"x(...)x", with any prefix) and digit separators (1'000) are
# told from the literals they resemble.
package BlankCode;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(blank_code blank_file);

my $literal = qr{
    //[^\n]*
  | /\*.*?\*/
  | (?<![A-Za-z0-9_])(?:u8|[uUL])?R"(?<delim>[^()\\\s]{0,16})\(.*?\)\k<delim>"
  | "(?:\\.|[^"\\\n])*"
  | (?<![A-Za-z0-9_])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'
}xs;

# The text with each comment blanked to a space and each literal to an empty one ("" or '').
sub blank_code {
  my ($text) = @_;
  $text =~ s{($literal)}{
    my $m = $1;
    my $breaks = "\n" x ($m =~ tr/\n//);
    ($m =~ m{^/[/*]} ? " " : $m =~ /'$/ ? "''" : "\"\"") . $breaks
  }ge;
  return $text;
}

# The file's text blanked, or undef when it cannot be read.
sub blank_file {
  my ($file) = @_;
  open(my $f, "<", $file) or return undef;
  local $/;
  my $text = <$f>;
  close $f;
  return blank_code($text);
}

1;
