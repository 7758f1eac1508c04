/*
 * Keeps a 7z file list as parallel columns and puts single entries together from them on request.
 * Names and flags have one item for every entry, while a property column reaches no further than
 * the last entry that defines it. An entry is known by its position alone, so entries are appended
 * in order, and a removal has to be applied to all columns with the same flags. Positions are
 * stored in 32 bits, and a list that outgrows them is refused with an exception.
 */
#include "SevenZipEntries.h"

#include <limits>
#include <stdexcept>

namespace {

// Counts the set bits by adding neighbours: first in pairs, then in groups of four, then in bytes,
// whose sum the multiplication gathers in the top byte. For binary 1011 the first step gives 01
// 10, that is 1 and 2, and the second gives 3.
int CountBits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

// Does no range check; the index must lie within the words. Index 70 is bit 6 of word 1.
bool BitAt(const std::vector<std::uint64_t>& words, std::size_t index) {
    return ((words[index / 64] >> (index % 64)) & 1) != 0;
}

std::uint32_t ToIndex(std::size_t index) {
    if (index > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a 7z file list larger than any header can hold");
    }
    return static_cast<std::uint32_t>(index);
}

void RequireFlagForEach(const std::vector<bool>& dropped, std::size_t entries) {
    if (dropped.size() != entries) {
        throw std::logic_error("entries to drop from a 7z file list of another size");
    }
}

} // namespace

// Names of 2 and 1 units give the ends 2 and 3. An empty name repeats the end before it.
void SevenZipNameList::Append(const std::uint16_t* units, std::size_t size) {
    Buffer.insert(Buffer.end(), units, units + size);
    Ends.push_back(ToIndex(Buffer.size()));
}

void SevenZipNameList::Reserve(std::size_t names, std::size_t units) {
    Buffer.reserve(Buffer.size() + units);
    Ends.reserve(Ends.size() + names);
}

// The view points into Buffer, so it is good only until the list next changes.
SevenZipNameView SevenZipNameList::At(std::size_t entry) const {
    const std::size_t begin = entry == 0 ? 0 : Ends[entry - 1];
    return {Buffer.data() + begin, Ends[entry] - begin};
}

// Closes the gaps in place. With ends 2, 3, 5 and the second name dropped, units 3 and 4 move to 2
// and 3 and the ends become 2, 4.
void SevenZipNameList::RemoveWhere(const std::vector<bool>& dropped) {
    RequireFlagForEach(dropped, Ends.size());
    std::size_t unitsKept = 0;
    std::size_t namesKept = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < Ends.size(); ++i) {
        // Read before Ends is written below, because the slot for a kept name may be this very
        // one; begin carries the old end on to the next round.
        const std::size_t end = Ends[i];
        if (!dropped[i]) {
            for (std::size_t unit = begin; unit < end; ++unit) {
                // The write position never passes the read position, so no unit is overwritten
                // before it has been copied.
                Buffer[unitsKept++] = Buffer[unit];
            }
            Ends[namesKept++] = ToIndex(unitsKept);
        }
        begin = end;
    }
    Buffer.resize(unitsKept);
    Ends.resize(namesKept);
}

template <typename T> void SevenZipPropertyColumn<T>::Set(std::size_t entry, T value) {
    // Values lie in entry order, so an earlier entry, or the same one twice, cannot be put in.
    if (entry < End) {
        throw std::logic_error("a 7z file property set out of order");
    }
    const std::size_t word = entry / 64;
    // Words skipped over are added empty, each with the count of values so far. Setting entry 3
    // and then 130 gives words 1 and 2 a count of 1, and bit 2 of word 2 is set.
    while (Defined.size() <= word) {
        DefinedBefore.push_back(ToIndex(Values.size()));
        Defined.push_back(0);
    }
    Defined[word] |= std::uint64_t{1} << (entry % 64);
    Values.push_back(value);
    End = entry + 1;
}

template <typename T>
void SevenZipPropertyColumn<T>::Reserve(std::size_t entries, std::size_t values) {
    const std::size_t words = (entries + 63) / 64;
    Defined.reserve(words);
    DefinedBefore.reserve(words);
    Values.reserve(values);
}

template <typename T> std::optional<T> SevenZipPropertyColumn<T>::At(std::size_t entry) const {
    const std::size_t word = entry / 64;
    if (word >= Defined.size()) {
        return std::nullopt;
    }
    const std::uint64_t bit = std::uint64_t{1} << (entry % 64);
    if ((Defined[word] & bit) == 0) {
        return std::nullopt;
    }
    // The value's place is the number of values before this word plus the set bits below this one
    // in it. With entries 3 and 130 defined, entry 130 gives 1 + 0, so Values[1].
    return Values[DefinedBefore[word] +
                  static_cast<std::size_t>(CountBits(Defined[word] & (bit - 1)))];
}

template <typename T>
void SevenZipPropertyColumn<T>::RemoveWhere(const std::vector<bool>& dropped) {
    // The flags may outnumber End, since entries after the last defined one have no bit here.
    if (dropped.size() < End) {
        throw std::logic_error("entries to drop from a 7z file list of another size");
    }
    // The new bits are built apart because the old ones are still being read; the values can move
    // down in place, as kept never passes read.
    std::vector<std::uint64_t> defined;
    std::vector<std::uint32_t> definedBefore;
    std::size_t read = 0;
    std::size_t kept = 0;
    std::size_t entry = 0;
    std::size_t end = 0;
    // Here entry is the position among the kept entries. If 0, 2 and 5 are defined and 2 is
    // dropped, the defined ones become 0 and 4, and End becomes 5.
    for (std::size_t i = 0; i < End; ++i) {
        const bool isDefined = BitAt(Defined, i);
        if (!dropped[i]) {
            if (isDefined) {
                while (defined.size() <= entry / 64) {
                    definedBefore.push_back(ToIndex(kept));
                    defined.push_back(0);
                }
                defined[entry / 64] |= std::uint64_t{1} << (entry % 64);
                Values[kept++] = Values[read];
                end = entry + 1;
            }
            ++entry;
        }
        // The value of a dropped entry is passed over too, or later entries would take the wrong
        // values.
        read += isDefined ? 1 : 0;
    }
    Values.resize(kept);
    Defined = std::move(defined);
    DefinedBefore = std::move(definedBefore);
    End = end;
}

// The header declares these two instances extern, so their code has to be made here; a column of
// another type needs a line in both places.
template class SevenZipPropertyColumn<std::uint32_t>;
template class SevenZipPropertyColumn<std::uint64_t>;

void SevenZipEntries::Append(const SevenZipEntry& entry) {
    // Taken before the flags are added, because size() counts the flags.
    const std::size_t index = size();
    Names.Append(entry.Name.data(), entry.Name.size());
    Flags.push_back(static_cast<std::uint8_t>((entry.HasStream ? HasStreamFlag : 0) |
                                              (entry.IsEmptyFile ? EmptyFileFlag : 0) |
                                              (entry.IsAnti ? AntiFlag : 0)));
    // A property the entry lacks leaves its column untouched, which is how a column that no entry
    // uses stays empty.
    const auto set = [index](auto& column, const auto& value) {
        if (value) {
            column.Set(index, *value);
        }
    };
    set(Created, entry.Created);
    set(Accessed, entry.Accessed);
    set(Modified, entry.Modified);
    set(Attributes, entry.Attributes);
    set(StartPosition, entry.StartPosition);
}

void SevenZipEntries::Reserve(std::size_t entries, std::size_t nameUnits) {
    Names.Reserve(entries, nameUnits);
    Flags.reserve(Flags.size() + entries);
}

SevenZipEntry SevenZipEntries::At(std::size_t entry) const {
    SevenZipEntry value;
    value.Name = Names.At(entry).ToVector();
    value.HasStream = HasStream(entry);
    value.IsEmptyFile = IsEmptyFile(entry);
    value.IsAnti = IsAnti(entry);
    value.Created = Created.At(entry);
    value.Accessed = Accessed.At(entry);
    value.Modified = Modified.At(entry);
    value.Attributes = Attributes.At(entry);
    value.StartPosition = StartPosition.At(entry);
    return value;
}

void SevenZipEntries::RemoveWhere(const std::vector<bool>& dropped) {
    // Checked before a column changes, so a wrong flag count leaves the list whole.
    RequireFlagForEach(dropped, size());
    Names.RemoveWhere(dropped);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Flags.size(); ++i) {
        if (!dropped[i]) {
            Flags[kept++] = Flags[i];
        }
    }
    Flags.resize(kept);
    Created.RemoveWhere(dropped);
    Accessed.RemoveWhere(dropped);
    Modified.RemoveWhere(dropped);
    Attributes.RemoveWhere(dropped);
    StartPosition.RemoveWhere(dropped);
}
