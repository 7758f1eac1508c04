#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A 7z file list held by columns, so that what it costs follows the bytes of
// the header it came from rather than the number of entries: a header can
// name millions of entries in a few bytes each. Every property is kept as it
// was stored (which entries define it, its values, the names' exact UTF-16
// units, the order), so that an entry carried over is written back exactly
// as it was.

// One entry as a value: what is appended to a list, and what a list gives
// back for one of its entries.
struct SevenZipEntry {
    std::vector<std::uint16_t> Name; // UTF-16 code units as stored, no terminator
    bool HasStream = false;
    bool IsEmptyFile = false; // of an entry without a stream: a file, not a folder
    bool IsAnti = false;
    std::optional<std::uint64_t> Created; // FILETIME: 100 ns since 1601
    std::optional<std::uint64_t> Accessed;
    std::optional<std::uint64_t> Modified;
    std::optional<std::uint32_t> Attributes;
    std::optional<std::uint64_t> StartPosition;
};

// The code units of one stored name, inside the list that holds them.
class SevenZipNameView {
public:
    SevenZipNameView(const std::uint16_t* units, std::size_t size) : Units(units), Count(size) {}
    const std::uint16_t* begin() const { return Units; }
    const std::uint16_t* end() const { return Units + Count; }
    std::size_t size() const { return Count; }
    std::vector<std::uint16_t> ToVector() const { return {begin(), end()}; }

private:
    const std::uint16_t* Units;
    std::size_t Count;
};

// All names in one buffer, each ending where the next begins.
class SevenZipNameList {
public:
    void Append(const std::uint16_t* units, std::size_t size);
    SevenZipNameView At(std::size_t entry) const;
    std::size_t size() const { return Ends.size(); }
    std::size_t Units() const { return Buffer.size(); }
    // Room for this many more names of this many units in all.
    void Reserve(std::size_t names, std::size_t units);
    void RemoveWhere(const std::vector<bool>& dropped);

private:
    std::vector<std::uint16_t> Buffer;
    std::vector<std::uint32_t> Ends;
};

// A property that entries may or may not define: a bit for each entry up to
// the last that defines it, and the values of those that do, in order. A
// property no entry defines costs nothing.
template <typename T> class SevenZipPropertyColumn {
public:
    // Entries are set in increasing order.
    void Set(std::size_t entry, T value);
    // Room for entries up to `entries`, `values` of them defined.
    void Reserve(std::size_t entries, std::size_t values);
    std::optional<T> At(std::size_t entry) const;
    bool AnyDefined() const { return !Values.empty(); }
    std::size_t DefinedCount() const { return Values.size(); }
    // `dropped` has a flag for every entry of the list.
    void RemoveWhere(const std::vector<bool>& dropped);

private:
    std::vector<std::uint64_t> Defined;
    // The values defined before each word of Defined, which finds an entry's
    // value without a scan.
    std::vector<std::uint32_t> DefinedBefore;
    std::vector<T> Values;
    std::size_t End = 0; // one past the last entry set
};

extern template class SevenZipPropertyColumn<std::uint32_t>;
extern template class SevenZipPropertyColumn<std::uint64_t>;

// The file list. Its columns are open to a reader that fills them one
// property at a time; it must give every entry a name and flags.
class SevenZipEntries {
public:
    enum Flag : std::uint8_t { HasStreamFlag = 1, EmptyFileFlag = 2, AntiFlag = 4 };

    std::size_t size() const { return Flags.size(); }
    bool empty() const { return Flags.empty(); }
    void Append(const SevenZipEntry& entry);
    // Room for this many more entries, with names of this many units in all.
    void Reserve(std::size_t entries, std::size_t nameUnits);
    SevenZipEntry At(std::size_t entry) const;
    bool HasStream(std::size_t entry) const { return (Flags[entry] & HasStreamFlag) != 0; }
    bool IsEmptyFile(std::size_t entry) const { return (Flags[entry] & EmptyFileFlag) != 0; }
    bool IsAnti(std::size_t entry) const { return (Flags[entry] & AntiFlag) != 0; }
    // Keeps the entries not flagged, in their order.
    void RemoveWhere(const std::vector<bool>& dropped);

    SevenZipNameList Names;
    std::vector<std::uint8_t> Flags;
    SevenZipPropertyColumn<std::uint64_t> Created;
    SevenZipPropertyColumn<std::uint64_t> Accessed;
    SevenZipPropertyColumn<std::uint64_t> Modified;
    SevenZipPropertyColumn<std::uint32_t> Attributes;
    SevenZipPropertyColumn<std::uint64_t> StartPosition;
};
