// fecrypt inspect: what a file is, told without any key or password, as age-inspect tells
// age files: the program's own format with its plain length and whether the size agrees, or
// an age file's form, stanzas and the sizes of its parts.
#pragma once

#include <string>
#include <vector>

namespace fe::cli {

// Args: what follows "inspect". Returns the exit code: 0 when every FILE is a file of either
// format whose parts agree, 1 when one is damaged, of neither format or cannot be read.
// Usage errors raise TCliError.
int RunInspect(const std::vector<std::string>& Args);

} // namespace fe::cli
