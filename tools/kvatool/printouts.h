#pragma once
// `kvatool labels`, `envelopes` and `letter`: mailing labels on a label
// sheet, envelopes, and form letters, from a name file into one PDF file,
// for scripts. The names are chosen and ordered by the name-file library's
// range marking and sorts, and printed by the program's own label block
// and letter merge through a printer channel on the PDF printer.
#include <sys/types.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/shared/device_error.h"

namespace kva::kvatool {

// How the PDF's bytes reach the file (::write when nullptr); tests put a
// full disk here.
using WriteFile = ssize_t (*)(int fd, const void* data, size_t size);

// The arguments after the command word.
int print_labels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 WriteFile write_file = nullptr);
int print_letters(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  WriteFile write_file = nullptr);
// One envelope a name, the address where the post reads it.
int print_envelopes(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    WriteFile write_file = nullptr);

// Why a printout was not written, in kvatool's words: a letter that
// changed since it was checked, a file that could not be read (by its
// error number), or the PDF printer's own text without the printer's name.
std::string printout_failure_words(const platform::DeviceError& e);

}  // namespace kva::kvatool
