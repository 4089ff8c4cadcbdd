/*
 * Converts name and index records between their fixed 256-byte layout and the fields used in
 * memory, and moves them through an open RecordFile. Slots number the names alone, so name reads
 * and writes first turn a slot into a record number that steps over the index records. Encoding
 * cuts or pads each text to its width, while decoding returns the full width, trailing blanks
 * included, so a text may come back longer than it was given.
 */
#include "namefile/name_record.h"

#include <cstdlib>
#include <cstring>

namespace kva::namefile {

namespace {

using platform::RecordBytes;

constexpr std::size_t TAG_OFFSET = platform::NAME_FILE_TAG_OFFSET;  // bytes 248..254 of a record
// 19 entries of 13 bytes fill bytes 1 to 247, so the tag follows them directly.
constexpr std::size_t INDEX_ENTRIES_BYTES = ENTRIES_PER_INDEX_RECORD * INDEX_ENTRY_BYTES;  // 247

// Writes text at offset, cut or padded with spaces to width.
void put_text(RecordBytes& out, std::size_t offset, std::string_view text, std::size_t width) {
    std::size_t n = text.size() < width ? text.size() : width;
    std::memcpy(out.data() + offset, text.data(), n);
    std::memset(out.data() + offset + n, ' ', width - n);
}

std::string get_text(const RecordBytes& in, std::size_t offset, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(in.data() + offset), width);
}

// Fills r in place. A field read before already has its width, so reading
// record after record into the same NameRecord is one copy per field.
// Unrolled, each copy has its width fixed and is done inline.
void decode_into(const RecordBytes& bytes, NameRecord& r) {
    std::size_t offset = 0;
#pragma GCC unroll 13
    for (int f = 0; f < FIELD_COUNT; ++f) {
        auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]);
        std::string& text = r[f];
        // The text must have its full width before the copy, which writes straight into its
        // storage.
        text.resize(width);
        std::memcpy(text.data(), bytes.data() + offset, width);
        offset += width;
    }
}

}  // namespace

// One index record precedes every 19 slots: slot 19 gives 19 + 0 + 1 = 20, and slot 20 gives 20 +
// 1 + 1 = 22, as record 21 is the index record of the second block.
int record_number_of_slot(int slot) { return slot + (slot - 1) / ENTRIES_PER_INDEX_RECORD + 1; }

// A block holds its index record and then its slots; a short last record
// counts as a record.
int slots_in_file(std::int64_t bytes) {
    const std::int64_t records = (bytes + RECORD_LENGTH - 1) / RECORD_LENGTH;
    const std::int64_t in_last_block = records % BLOCK_RECORDS;
    // 5,400 bytes round up to 22 records: the full block gives 19 slots and the 2 records left
    // give 1, the first of them being an index record, so 20 in all. A last block holding just its
    // index record adds none.
    const std::int64_t slots = records / BLOCK_RECORDS * ENTRIES_PER_INDEX_RECORD + (in_last_block > 0 ? in_last_block - 1 : 0);
    // The limit is applied in 64 bits, before the cast, so a huge file size cannot overflow the
    // int.
    return slots < MAX_NAMES ? static_cast<int>(slots) : MAX_NAMES;
}

SlotContent slot_content(const std::uint8_t* record) {
    const auto text = [record](int field, std::size_t from, std::size_t length) {
        return std::string_view(reinterpret_cast<const char*>(record) + field_offset(field) + from, length);
    };
    const auto blank = [](std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; };
    const std::size_t mark = DELETED_MARK.size();
    if (record[0] == 0) return SlotContent::empty;
    // NAME and both keys must all carry the mark, with blanks after it where the field is wider;
    // one differing byte makes the record a name.
    const bool deleted = text(F_NAME, 0, mark) == DELETED_MARK &&
                         blank(text(F_NAME, mark, FIELD_WIDTHS[F_NAME] - mark)) &&
                         text(F_ALPHA_KEY, 0, ALPHA_KEY_LENGTH) == DELETED_MARK &&
                         text(F_ZIP_KEY, 0, mark) == DELETED_MARK && blank(text(F_ZIP_KEY, mark, ZIP_KEY_LENGTH - mark));
    return deleted ? SlotContent::deleted : SlotContent::name;
}

// The same as slot_content of the encoded record, read from the fields:
// byte i of field f is r[f][i], or a blank past its text.
SlotContent slot_content(const NameRecord& r) {
    const auto byte = [&r](int f, std::size_t i) { return i < r[f].size() ? r[f][i] : ' '; };
    const auto holds = [&](int f, std::size_t from, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (byte(f, from + i) != text[i]) return false;
        return true;
    };
    const auto blank = [&](int f, std::size_t from) {
        for (std::size_t i = from; i < static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]); ++i)
            if (byte(f, i) != ' ') return false;
        return true;
    };
    // An empty NAME yields a blank here, not a zero byte, so a cleared NameRecord counts as a name
    // and not as an empty slot, just as its encoded form would.
    if (byte(F_NAME, 0) == 0) return SlotContent::empty;
    const std::size_t mark = DELETED_MARK.size();
    const bool deleted = holds(F_NAME, 0, DELETED_MARK) && blank(F_NAME, mark) && holds(F_ALPHA_KEY, 0, DELETED_MARK) &&
                         holds(F_ZIP_KEY, 0, DELETED_MARK) && blank(F_ZIP_KEY, mark);
    return deleted ? SlotContent::deleted : SlotContent::name;
}

// Bytes 238..256 of a name record carry nothing and are written as zeros.
RecordBytes encode_name_record(const NameRecord& r) {
    // Needs no initial value, because the overload fills the fields and the tail between them.
    RecordBytes out;
    encode_name_record(r, out);
    return out;
}

void encode_name_record(const NameRecord& r, RecordBytes& out) {
    constexpr std::size_t FIELD_BYTES = field_offset(FIELD_COUNT);
    // Blanks under all the fields at once, then each field's text.
    std::memset(out.data(), ' ', FIELD_BYTES);
    // The field widths add up to 237, which leaves 19 bytes to zero.
    std::memset(out.data() + FIELD_BYTES, 0, out.size() - FIELD_BYTES);
    std::size_t offset = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]);
        const std::string& text = r[f];
        // Copies no more than the width, so a long text cannot run into the next field; a short
        // one keeps the blanks already laid down behind it.
        std::memcpy(out.data() + offset, text.data(), text.size() < width ? text.size() : width);
        offset += width;
    }
}

NameRecord decode_name_record(const RecordBytes& bytes) {
    NameRecord r;
    decode_into(bytes, r);
    return r;
}

void decode_name_record(const RecordBytes& bytes, NameRecord& into) { decode_into(bytes, into); }

void put_index_entry(RecordBytes& out, int i, int slot, std::string_view alpha_key, std::string_view zip_key) {
    const std::size_t at = static_cast<std::size_t>(i) * INDEX_ENTRY_BYTES;
    // The sign marks a selection in memory and is dropped here, so selections do not reach the
    // disk. The number is stored low byte first: 300 becomes 44, then 1.
    const auto number = static_cast<std::uint16_t>(std::abs(slot));
    out[at] = static_cast<std::uint8_t>(number & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(number >> 8);
    put_text(out, at + 2, alpha_key, ALPHA_KEY_LENGTH);
    put_text(out, at + 2 + ALPHA_KEY_LENGTH, zip_key, ZIP_KEY_LENGTH);
}

void put_index_tag(RecordBytes& out) { put_text(out, TAG_OFFSET, HEADER_TAG, HEADER_TAG.size()); }

// Bytes 255..256 of an index record are written as zeros.
RecordBytes encode_index_record(const std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD>& entries) {
    RecordBytes out{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        put_index_entry(out, static_cast<int>(i), entries[i].slot, entries[i].alpha_key, entries[i].zip_key);
    put_index_tag(out);
    return out;
}

IndexRecord decode_index_record(const RecordBytes& bytes) {
    IndexRecord r;
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        StoredEntry& e = r.entries[i];
        std::size_t at = i * INDEX_ENTRY_BYTES;
        // Joins the bytes low one first, so 44 and 1 give 300. No range is checked, and a stored
        // number of 32768 or more comes out negative.
        e.slot = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
        e.alpha_key = get_text(bytes, at + 2, ALPHA_KEY_LENGTH);
        e.zip_key = get_text(bytes, at + 2 + ALPHA_KEY_LENGTH, ZIP_KEY_LENGTH);
    }
    r.tag = get_text(bytes, TAG_OFFSET, HEADER_TAG.size());
    // These bytes overlap the first entry, its slot and the first three characters of its
    // alphabetical key; they are kept as text so that they can be compared with BAD_MARK.
    r.first_five = get_text(bytes, 0, BAD_MARK.size());
    return r;
}

RecordBytes bad_mark_record() {
    RecordBytes out{};
    // The mark is padded with blanks over the whole entry area, leaving no stored entry readable,
    // while the tag below still lets is_name_file recognise the file.
    put_text(out, 0, BAD_MARK, INDEX_ENTRIES_BYTES);
    put_text(out, TAG_OFFSET, HEADER_TAG, HEADER_TAG.size());
    return out;
}

NameRecord read_name_record(platform::RecordFile& file, int slot) {
    NameRecord r;
    read_name_record(file, slot, r);
    return r;
}

void read_name_record(platform::RecordFile& file, int slot, NameRecord& into) {
    RecordBytes bytes;
    // Reading into a local buffer first keeps a failed read from touching the caller's record.
    file.read(record_number_of_slot(slot), bytes);
    decode_into(bytes, into);
}

void write_name_record(platform::RecordFile& file, int slot, const NameRecord& r) {
    file.write(record_number_of_slot(slot), encode_name_record(r));
}

IndexRecord read_index_record(platform::RecordFile& file, int k) {
    RecordBytes bytes;
    // k counts blocks from 0, so k = 1 reads record 21.
    file.read(BLOCK_RECORDS * k + 1, bytes);
    return decode_index_record(bytes);
}

void write_index_record(platform::RecordFile& file, int k,
                        const std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD>& entries) {
    file.write(BLOCK_RECORDS * k + 1, encode_index_record(entries));
}

// Overwrites index record 0, so the entries stored there are lost on disk until write_index_record
// is called with k = 0.
void write_bad_mark(platform::RecordFile& file) { file.write(1, bad_mark_record()); }

// Looks at the first record's tag alone; a read failure throws instead of giving false.
bool is_name_file(platform::RecordFile& file) { return read_index_record(file, 0).tag == HEADER_TAG; }

}  // namespace kva::namefile
