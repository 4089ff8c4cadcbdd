#pragma once
// The record sheet (F5 in the editor): one labelled line for each field.
#include <string>
#include <string_view>
#include <vector>

#include "namefile/name_record.h"
#include "printing/printer_channel.h"

namespace kva::printing {

// The lines of the sheet for r, each printed as a line of its own; the
// last (CODE) ends in three line feeds that leave room below the sheet.
std::vector<std::string> record_sheet_lines(const namefile::NameRecord& r);

// Prints the sheet as a printout of its own, titled with file_name (the
// name file in memory). A printer failure throws DeviceError.
void print_record_sheet(PrinterChannel& ch, const namefile::NameRecord& r, std::string_view file_name);

}  // namespace kva::printing
