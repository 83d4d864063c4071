# SPDX-License-Identifier: GPL-3.0-or-later
# help_options: reads a program's --help text on standard input and prints each option it lists,
# one a line: the words starting with "-" in the option column of the lines that start with
# spaces and a "-" ("  -h, --help         this help" gives -h and --help).
help_options() {
  sed -nE 's/^ +(-.*)$/\1/p' | sed -E 's/  .*//' | grep -oE -- '--?[a-zA-Z][a-zA-Z-]*' | sort -u
}

# help_commands: reads "telvoctl --help" on standard input and prints the names of its commands.
help_commands() {
  sed -n '/^Commands:/,/^$/p' | sed -nE 's/^  ([a-z]+) .*/\1/p'
}
