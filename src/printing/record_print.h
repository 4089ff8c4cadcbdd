#pragma once
// The record sheet (F5 in the editor) and the entries of the listing report.
namespace kva { struct Session; }

namespace kva::printing {

void print_record(Session& s);
void print_listing_entry(Session& s, int margin);

}  // namespace kva::printing
