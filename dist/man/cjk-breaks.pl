#!/usr/bin/perl
# Prepares scdoc's roff of a Chinese manual page for groff, which (1.22) breaks lines only at
# spaces and turns each line end of the source into one: a line end between two Chinese
# characters joins the lines without a space (\c), and a break is allowed after every Chinese
# character or full-width mark (\:), so that the text fills the width instead of running over.
# Requests (lines starting with "." or "'") are left as they are. Filter: stdin to stdout.
use strict;
use warnings;
binmode(STDIN, ':encoding(UTF-8)');
binmode(STDOUT, ':encoding(UTF-8)');
my $cjk = qr/[\x{3000}-\x{303F}\x{4E00}-\x{9FFF}\x{FF00}-\x{FFEF}\x{2018}-\x{201D}\x{2026}]/;
local $/;
my @lines = split /\n/, <STDIN>, -1;
for my $i (0 .. $#lines) {
    next if $lines[$i] =~ /^[.']/;
    $lines[$i] =~ s/($cjk)(?=$cjk)/$1\\:/g;
    $lines[$i] .= '\\c'
        if $i < $#lines && $lines[$i] =~ /$cjk$/ && $lines[$i + 1] =~ /^$cjk/;
}
print join("\n", @lines);
