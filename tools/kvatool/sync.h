#pragma once
// `kvatool sync NAMEFILE VDIR`: keeps a name file and a vdir (a folder of
// vCards, one a file, as vdirsyncer and CardDAV servers keep them) in step
// both ways. What the last sync saw is kept in a state file beside the
// name file; each later sync tells what changed on each side since then
// and carries it over to the other.
#include <cstdint>
#include <ostream>
#include <string>

#include "namefile/name_record.h"

namespace kva::kvatool {

// How a conflict (the same person changed on both sides since the last
// sync) is settled: left as it is (each side keeps its version, and every
// sync names it again), or one way.
enum class Prefer { none, file, cards };

struct SyncOptions {
    bool dry_run = false;  // tells what a sync would do, and changes nothing
    Prefer prefer = Prefer::none;
};

// The state file of a name file: NAMEFILE.sync beside it. Its first line
// is STATE_HEADER, its second "folder", a tab and the vdir's absolute
// path, then a line a person: the slot of the name, its UID, the hash of
// its record, of its folded name and of its folded first address line,
// the card's file name, the hash of its bytes, its stamp (size, change
// time and inode) and "conflict" or "-", separated by tabs.
std::string sync_state_file_of(const std::string& name_file);
constexpr const char* STATE_HEADER = "KORVELLA sync state 1";
// A state file larger than this is not read (it is damaged).
constexpr std::size_t MAX_STATE_BYTES = 4u * 1024u * 1024u;
// A folder with more cards than this is refused whole (a sync that
// left some out would take them for deleted).
constexpr std::size_t MAX_FOLDER_CARDS = 10000;
// A card file larger than this is left as it is, with a note.
constexpr std::size_t MAX_CARD_BYTES = 16u * 1024u * 1024u;

// Called, when set, before each step of a sync that writes (a card
// written or deleted, a name written, the index stored, the state
// replaced) with the step's number from 1: the tests end the process
// there, to show that a sync cut short at any step loses nothing.
extern void (*sync_before_write)(int step);

int sync_vdir(const std::string& name_file, const std::string& vdir, const SyncOptions& options,
              std::ostream& out, std::ostream& err);

// The card of a name that was changed in the name file, from the card it
// had: only what the name's fields come from (FN, N, the address and the
// phone taken, and the properties MISC and CODE came from, and the
// X-KORVELLA- fields) is written anew; every other line stays as it was,
// in its place. home is the home country the card is read with.
std::string rewritten_card(const std::string& old_card, const namefile::NameRecord& record, const std::string& uid,
                           const std::string& home);

// A 64-bit FNV-1a hash.
std::uint64_t text_hash(std::string_view bytes, std::uint64_t seed = 14695981039346656037ull);

}  // namespace kva::kvatool
