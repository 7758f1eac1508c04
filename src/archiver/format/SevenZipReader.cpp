/*
 * Reads the header of a 7z archive from an open file into a SevenZipArchive and refuses an archive
 * whose bytes it cannot account for. ReadSevenZipArchive finds the signature, checks the start
 * header, loads the header it points at, unpacks that for as long as it is encoded, parses it and
 * then places the packed streams in the file. The parse functions share one HeaderParser, a cursor
 * that moves forward, so each must leave it just behind its own structure. Counts are held against
 * the bytes that are left before memory is sized by them. Failures leave through Fail or
 * FailSevenZipDamage, neither of which returns.
 */
#include "SevenZipReader.h"

#include "Crc32.h"
#include "FileIo.h"
#include "SevenZipDamage.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Id = SevenZipId;

namespace {

// A header larger than this is taken for damage rather than unpacked.
constexpr std::uint64_t LargestHeader = std::uint64_t{1} << 30;
// The in and out streams of all the coders of one folder: more than any
// writer makes (BCJ2's folders have seven).
constexpr std::uint64_t MostFolderStreams = 64;
// The least a folder takes in a header: its count of coders, one coder's
// flags and its unpack size.
constexpr std::uint64_t SmallestFolder = 3;
// The least a file takes: the two bytes that end its name.
constexpr std::uint64_t SmallestName = 2;
// The furthest into a file that an archive may start, after a
// self-extractor's program in front of it: where 7zz still finds one.
constexpr std::uint64_t LatestArchiveStart = std::uint64_t{8} << 20;
// Any header may unpack to 32 MiB; a larger one to at most 1024 times its
// packed size. 7zz packs the header of 100,000 empty files under a path of
// 100 characters 460 times, and a few KB of LZMA can claim gigabytes.
constexpr std::uint64_t HeaderAlwaysUnpacked = std::uint64_t{32} << 20;
constexpr std::uint64_t LargestHeaderRatio = 1024;

std::string Hex(std::uint64_t value) {
    // "0x", at most 16 digits and the final null take 19 characters, so any value fits. Small ids
    // are padded to two digits: 5 prints as 0x05.
    char number[24];
    std::snprintf(number, sizeof number, "0x%02llX", static_cast<unsigned long long>(value));
    return number;
}

// Reads the numbers and fields of a header, each read checked against its
// end. What it reads is named by the part of the header being read, so a
// header that ends early says where.
class HeaderParser {
public:
    // Keeps pointers into `data` and a reference to `archivePath`, copying neither, so both must
    // outlive this parser and the copies and bodies made from it.
    HeaderParser(const std::uint8_t* data, std::size_t size, const std::string& archivePath)
        : Start(data), At(data), End(data + size), ArchivePath(archivePath) {}

    // Names the part read until the returned guard goes.
    class Part {
    public:
        // Guards nest: each remembers the name it replaces and puts it back when its scope ends.
        // Only the pointer is kept, so `name` must live as long as the guard; the callers pass
        // literals.
        Part(HeaderParser& parser, const char* name) : Parser(parser), Outer(parser.Section) {
            parser.Section = name;
        }
        ~Part() { Parser.Section = Outer; }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

    private:
        HeaderParser& Parser;
        const char* Outer;
    };

    [[noreturn]] void Damaged(const std::string& why) const {
        FailSevenZipDamage(ArchivePath, why);
    }
    [[noreturn]] void EndsEarly() const {
        Damaged(std::string("the header ends before its ") + Section + " does");
    }
    // An id the structure around it leaves no room for.
    [[noreturn]] void Misplaced(std::uint64_t id) const {
        Damaged("an id " + Hex(id) + " in the " + Section + ", where none such belongs");
    }
    // For a header that may well be sound but cannot be carried into a new archive, so the message
    // does not speak of damage.
    [[noreturn]] void CannotUpdate(const std::string& why) const {
        Fail(ArchivePath, "cannot be updated: " + why);
    }
    // A property of a known shape that this archiver cannot carry over.
    [[noreturn]] void Unknown(std::uint64_t id) const {
        Fail(ArchivePath, "cannot be updated: its header holds a property this archiver does "
                          "not know (" +
                              Hex(id) + " in the " + Section + "), which it would have to drop");
    }

    std::size_t Remaining() const { return static_cast<std::size_t>(End - At); }
    std::size_t Consumed() const { return static_cast<std::size_t>(At - Start); }
    bool AtEnd() const { return At == End; }

    std::uint8_t Byte() {
        if (At == End) {
            EndsEarly();
        }
        return *At++;
    }
    // The leading one bits of the first byte say how many more bytes follow, lowest first; the
    // bits after the first zero are the top of the value. 0x81 0x02 has one leading one: 0x02 is
    // the low byte, 0x81 & 0x3F = 1 goes above it, and the result is 0x102. A first byte of 0xFF
    // is followed by a full eight bytes.
    std::uint64_t Number() {
        const std::uint8_t first = Byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= std::uint64_t{Byte()} << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of items that each take at least `smallest` bytes of what is left.
    std::size_t Count(const char* items, std::uint64_t smallest = 1) {
        const std::uint64_t count = Number();
        // Dividing what is left, rather than multiplying the count, cannot overflow whatever count
        // the header claims. With 10 bytes left and items of at least 3, a count of 3 passes and 4
        // fails. The check also bounds what callers allocate from the result.
        if (count > Remaining() / smallest) {
            Damaged(std::string("a count of ") + std::to_string(count) + " " + items + " in the " +
                    Section + ", which has " + std::to_string(Remaining()) + " bytes left");
        }
        return static_cast<std::size_t>(count);
    }
    std::uint32_t Uint32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{Byte()} << (8 * i);
        }
        return value;
    }
    std::uint64_t Uint64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= std::uint64_t{Byte()} << (8 * i);
        }
        return value;
    }
    Bytes Take(std::uint64_t size) {
        // Compared before anything is allocated or `At` is moved, so a huge size ends in an error
        // and not in a pointer beyond the data.
        if (size > Remaining()) {
            EndsEarly();
        }
        Bytes out(At, At + size);
        At += size;
        return out;
    }
    // Cuts the next `size` bytes off as a parser of their own and steps over them at once. This
    // parser's position is therefore right however much of the body gets read, and a read in the
    // body cannot run into what follows it. Errors in the body still name the current part.
    HeaderParser Body(std::uint64_t size) {
        if (size > Remaining()) {
            EndsEarly();
        }
        HeaderParser body(At, static_cast<std::size_t>(size), ArchivePath);
        body.Section = Section;
        At += size;
        return body;
    }
    std::vector<bool> Bits(std::size_t count) {
        // Checked before the vector is made, so `count` can ask for no more than eight items for
        // each byte left. Written as a quotient and a remainder because `count + 7` could
        // overflow.
        if (count / 8 + (count % 8 != 0) > Remaining()) {
            EndsEarly();
        }
        std::vector<bool> bits(count);
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 8 == 0) {
                byte = Byte();
            }
            // The first item is in the highest bit. Ten items take two bytes: items 8 and 9 are
            // the top two bits of the second, and its other six are ignored.
            bits[i] = (byte & (0x80 >> (i % 8))) != 0;
        }
        return bits;
    }
    std::vector<bool> Defined(std::size_t count) {
        // A byte other than 0 says that all items are defined, and no bits follow. In that case
        // `count` is not held against the bytes left, so the caller must have bounded it already.
        if (Byte() != 0) {
            return std::vector<bool>(count, true);
        }
        return Bits(count);
    }
    std::vector<std::optional<std::uint32_t>> Digests(std::size_t count) {
        const std::vector<bool> defined = Defined(count);
        // Each defined CRC takes four bytes. The list is measured as a whole before the larger
        // vector of optionals is made; items without a CRC stay empty and take no bytes.
        if (static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)) >
            Remaining() / 4) {
            EndsEarly();
        }
        std::vector<std::optional<std::uint32_t>> crcs(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (defined[i]) {
                crcs[i] = Uint32();
            }
        }
        return crcs;
    }
    void Expect(std::uint8_t id, const char* what) {
        const std::uint64_t found = Number();
        if (found != id) {
            Damaged("an id " + Hex(found) + " in the " + Section + " where its " + what +
                    " belongs");
        }
    }

private:
    const std::uint8_t* Start;
    // Stays between Start and End: each read checks what is left before it moves on, which is why
    // Remaining can subtract without a sign check.
    const std::uint8_t* At;
    const std::uint8_t* End;
    const std::string& ArchivePath;
    const char* Section = "header";
};

void ParsePackInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    const HeaderParser::Part part(in, "pack info");
    // Counted from the end of the signature header and not yet held against the file; Locate does
    // that.
    model.PackPosition = in.Number();
    model.PackStreams.resize(in.Count("packed streams"));
    bool sizes = false;
    bool crcs = false;
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            break;
        }
        // Sizes must come before the CRCs and neither may come twice. A second list, or sizes
        // after CRCs, falls through to Misplaced.
        if (id == Id::Size && !sizes && !crcs) {
            sizes = true;
            for (auto& pack : model.PackStreams) {
                pack.Size = in.Number();
            }
        } else if (id == Id::Crc && !crcs) {
            crcs = true;
            const auto digests = in.Digests(model.PackStreams.size());
            for (std::size_t i = 0; i < digests.size(); ++i) {
                model.PackStreams[i].Crc = digests[i];
            }
        } else {
            in.Misplaced(id);
        }
    }
    // Only a list of no streams may leave its sizes out; otherwise the streams would pass as
    // having the size they were created with.
    if (!sizes && !model.PackStreams.empty()) {
        in.Damaged("packed streams without their sizes");
    }
}

// One folder's coders, bind pairs and packed streams; its out streams are
// counted here and their sizes read later.
SevenZipFolder ParseFolder(HeaderParser& in, std::uint64_t& outStreams) {
    SevenZipFolder folder;
    const std::uint64_t coders = in.Number();
    if (coders == 0 || coders > MostFolderStreams) {
        in.Damaged("a folder with " + std::to_string(coders) + " coders");
    }
    std::uint64_t inStreams = 0;
    outStreams = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        SevenZipCoder coder;
        // The low four bits are the length of the coder's id, 0x10 says that stream counts follow
        // and 0x20 that properties do. Flags of 0x23 mean a three-byte id and properties; without
        // 0x10 the coder keeps the stream counts it was created with.
        const std::uint8_t flags = in.Byte();
        if ((flags & 0xC0) != 0) {
            in.Damaged("a coder with flags " + Hex(flags) + ", which no writer sets");
        }
        coder.Id = in.Take(flags & 0x0F);
        if ((flags & 0x10) != 0) {
            coder.InStreams = in.Number();
            coder.OutStreams = in.Number();
            // Each count is capped before it is added up, since one near 2^64 would wrap the sums
            // and slip past the check on the whole folder.
            if (coder.InStreams > MostFolderStreams || coder.OutStreams > MostFolderStreams) {
                in.Damaged("a coder with too many streams");
            }
        }
        if ((flags & 0x20) != 0) {
            coder.Properties = in.Take(in.Number());
        }
        inStreams += coder.InStreams;
        outStreams += coder.OutStreams;
        if (inStreams > MostFolderStreams || outStreams > MostFolderStreams) {
            in.Damaged("a folder with too many streams");
        }
        folder.Coders.push_back(std::move(coder));
    }
    // Every out stream but one is bound to an in stream, so there must be at least `outStreams -
    // 1` in streams, or the count of packed streams further down would wrap. Zero is tested first
    // because subtracting 1 from it would wrap as well.
    if (outStreams == 0 || inStreams < outStreams - 1) {
        in.Damaged("a folder whose coders cannot be bound");
    }
    for (std::uint64_t i = 0; i + 1 < outStreams; ++i) {
        SevenZipBindPair pair;
        pair.InIndex = in.Number();
        pair.OutIndex = in.Number();
        if (pair.InIndex >= inStreams || pair.OutIndex >= outStreams) {
            in.Damaged("a bind pair out of range");
        }
        folder.BindPairs.push_back(pair);
    }
    // In streams that no pair feeds are read from the file. Two coders with one stream each way
    // have two in streams and one bind pair, which leaves one packed stream.
    const std::uint64_t packed = inStreams - folder.BindPairs.size();
    // A single packed stream is not listed in the header: it is the in stream that no bind pair
    // names, and has to be searched for. Reading a number here instead would put every later field
    // out of step.
    if (packed == 1) {
        for (std::uint64_t index = 0; index < inStreams; ++index) {
            if (std::none_of(folder.BindPairs.begin(), folder.BindPairs.end(),
                             [index](const SevenZipBindPair& p) { return p.InIndex == index; })) {
                folder.PackedStreams.push_back(index);
                break;
            }
        }
        if (folder.PackedStreams.empty()) {
            in.Damaged("a folder that reads no packed stream");
        }
    } else {
        for (std::uint64_t i = 0; i < packed; ++i) {
            const std::uint64_t index = in.Number();
            if (index >= inStreams) {
                in.Damaged("a folder that reads a packed stream into no coder");
            }
            folder.PackedStreams.push_back(index);
        }
    }
    return folder;
}

void ParseUnpackInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    const HeaderParser::Part part(in, "folder info");
    in.Expect(Id::Folder, "folder list");
    const std::size_t count = in.Count("folders", SmallestFolder);
    if (in.Byte() != 0) {
        in.Damaged("folders kept outside the header");
    }
    // Each folder is stored only once it is read, so what it costs follows
    // the bytes that really hold it.
    std::vector<std::uint64_t> outStreams(count);
    model.Folders.clear();
    for (std::size_t i = 0; i < count; ++i) {
        model.Folders.push_back(ParseFolder(in, outStreams[i]));
    }
    // The sizes come after the definitions of all the folders, not next to each, which is why the
    // out stream counts were kept until now.
    in.Expect(Id::CodersUnpackSize, "unpack sizes");
    for (std::size_t i = 0; i < count; ++i) {
        SevenZipFolder& folder = model.Folders[i];
        for (std::uint64_t k = 0; k < outStreams[i]; ++k) {
            folder.UnpackSizes.push_back(in.Number());
        }
        // Until substream info says otherwise, a folder holds one file as large as itself. This
        // has to wait for the unpack sizes, which UnpackSize needs.
        folder.SubstreamSizes = {folder.UnpackSize()};
    }
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            break;
        }
        if (id != Id::Crc) {
            in.Misplaced(id);
        }
        const auto crcs = in.Digests(model.Folders.size());
        for (std::size_t i = 0; i < crcs.size(); ++i) {
            model.Folders[i].UnpackCrc = crcs[i];
        }
    }
    // Done after the loop, when the folders' CRCs are known: the one assumed file of a folder has
    // the folder's CRC. ParseSubStreamsInfo replaces these lists if the header gives counts.
    for (auto& folder : model.Folders) {
        folder.SubstreamCrcs = {folder.UnpackCrc};
    }
}

void ParseSubStreamsInfo(HeaderParser& in, std::vector<SevenZipFolder>& folders) {
    const HeaderParser::Part part(in, "substream info");
    // Counts, sizes and CRCs are each optional but come in this order. `id` holds the id that has
    // been read and not yet dealt with, and every step reads the next one only after using its
    // own.
    std::uint64_t id = in.Number();
    if (id == Id::NumUnpackStream) {
        // Every substream but a folder's last has its size listed after the
        // counts, so the counts cannot add up to more than what is left.
        std::uint64_t sizesListed = 0;
        for (auto& folder : folders) {
            const std::size_t count = in.Count("files");
            // Tested inside the loop, before the vectors are sized, so that many folders with
            // large counts cannot add up to more memory than the header has bytes to justify. A
            // folder may hold no files, which adds nothing.
            sizesListed += count > 1 ? count - 1 : 0;
            if (sizesListed > in.Remaining()) {
                in.Damaged("more files in its folders than the substream info has bytes for");
            }
            folder.SubstreamSizes.assign(count, 0);
            folder.SubstreamCrcs.assign(count, std::nullopt);
            // A lone file is the whole folder, so its size and CRC are already known and the size
            // is not listed again.
            if (count == 1) {
                folder.SubstreamSizes[0] = folder.UnpackSize();
                folder.SubstreamCrcs[0] = folder.UnpackCrc;
            }
        }
        id = in.Number();
    }
    const bool sizesGiven = id == Id::Size;
    for (auto& folder : folders) {
        const std::size_t count = folder.SubstreamSizes.size();
        if (count < 2) {
            continue;
        }
        if (!sizesGiven) {
            in.Damaged("a folder of several files without their sizes");
        }
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            folder.SubstreamSizes[i] = in.Number();
            // `sum` never exceeds the folder's size, as this check keeps it so, and the
            // subtraction cannot wrap. Adding first and comparing afterwards could.
            if (folder.SubstreamSizes[i] > folder.UnpackSize() - sum) {
                in.Damaged("files larger than their folder");
            }
            sum += folder.SubstreamSizes[i];
        }
        // The last size is not stored but is what remains: in a folder of 100 bytes with 30 and 50
        // listed, the third file has 20.
        folder.SubstreamSizes[count - 1] = folder.UnpackSize() - sum;
    }
    if (sizesGiven) {
        id = in.Number();
    }
    std::size_t listed = 0;
    for (const auto& folder : folders) {
        // CRCs are listed only for files whose CRC is not known from their folder. A folder of one
        // file with a CRC and a folder of three files give a list of three.
        if (!(folder.SubstreamSizes.size() == 1 && folder.UnpackCrc)) {
            listed += folder.SubstreamSizes.size();
        }
    }
    bool crcsGiven = false;
    for (; id != Id::End; id = in.Number()) {
        if (id != Id::Crc || crcsGiven) {
            in.Misplaced(id);
        }
        crcsGiven = true;
        const auto crcs = in.Digests(listed);
        std::size_t next = 0;
        for (auto& folder : folders) {
            // Must be the same condition as the one that counted `listed`. If they differed, CRCs
            // would go to the wrong files or `next` would run past the list.
            if (folder.SubstreamSizes.size() == 1 && folder.UnpackCrc) {
                continue;
            }
            for (auto& crc : folder.SubstreamCrcs) {
                crc = crcs[next++];
            }
        }
    }
}

void ParseStreamsInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    const HeaderParser::Part part(in, "streams info");
    // Each part at most once, in this order.
    int last = 0;
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            return;
        }
        // `last` is the number of the latest part read. Pack info may be missing, so folder info
        // is taken after 0 or 1, but substream info needs exactly 2, because it fills in folders
        // that must already be there.
        if (id == Id::PackInfo && last < 1) {
            ParsePackInfo(in, model);
            last = 1;
        } else if (id == Id::UnpackInfo && last < 2) {
            ParseUnpackInfo(in, model);
            last = 2;
        } else if (id == Id::SubStreamsInfo && last == 2) {
            ParseSubStreamsInfo(in, model.Folders);
            last = 3;
        } else {
            in.Misplaced(id);
        }
    }
}

// Reads one column of file properties: first which files have a value, then the values of just
// those, one after another. If files 0 and 2 of three are defined, two values follow and are set
// at 0 and 2, while file 1 is left unset. The caller must have bounded `count`.
template <typename T>
void ParseOptionalVector(HeaderParser& in, std::size_t count, SevenZipPropertyColumn<T>& column) {
    const std::vector<bool> defined = in.Defined(count);
    if (in.Byte() != 0) {
        in.Damaged("a file property kept outside the header");
    }
    // Sized by what the bytes can hold: a short property still fails below.
    const auto values = static_cast<std::size_t>(std::count(defined.begin(), defined.end(), true));
    column.Reserve(count, std::min(values, in.Remaining() / sizeof(T)));
    for (std::size_t i = 0; i < count; ++i) {
        if (defined[i]) {
            if constexpr (sizeof(T) == 8) {
                column.Set(i, in.Uint64());
            } else {
                column.Set(i, in.Uint32());
            }
        }
    }
}

void ParseNames(HeaderParser& in, std::size_t count, SevenZipNameList& names) {
    if (in.Byte() != 0) {
        in.Damaged("names kept outside the header");
    }
    std::vector<std::uint16_t> name;
    for (std::size_t i = 0; i < count; ++i) {
        name.clear();
        for (;;) {
            // The low byte is read in a statement of its own because `|` does not fix which of its
            // operands is evaluated first.
            const std::uint16_t low = in.Byte();
            const std::uint16_t unit = static_cast<std::uint16_t>(low | (in.Byte() << 8));
            if (unit == 0) {
                break;
            }
            name.push_back(unit);
        }
        // Appended without the terminating zero. Units are passed on as they stand, without a
        // check that surrogates pair up, so a name is not altered by reading it.
        names.Append(name.data(), name.size());
    }
}

// What the file list says of its files, found before anything is sized for
// them: every file needs a name, and those with data must be as many as
// the folders' substreams.
struct FileListOutline {
    // Size of the whole name property, including the byte in front that says where the names are
    // kept.
    std::uint64_t NameBytes = 0;
    std::uint64_t Names = 0;
    std::uint64_t EmptyStreams = 0;
};

// Takes the parser by value, so it runs ahead on a copy and ParseFilesInfo afterwards reads the
// same properties from the start. It only counts and allocates nothing by `files`, which may still
// be any number at this point.
FileListOutline OutlineOf(HeaderParser in, std::uint64_t files) {
    FileListOutline outline;
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            return outline;
        }
        const std::uint64_t size = in.Number();
        HeaderParser body = in.Body(size);
        // Only the first name property is counted; a second one is refused in the full pass. The
        // size must not be 0, since the byte in front of the names is read next.
        if (id == Id::Name && outline.NameBytes == 0 && size > 0) {
            outline.NameBytes = size;
            body.Byte();
            while (body.Remaining() >= 2) {
                // A unit of two zero bytes ends a name, so this counts names. Which of the two
                // bytes is read first does not matter here.
                outline.Names += (body.Byte() | body.Byte()) == 0;
            }
        } else if (id == Id::Dummy) {
            // Padding, which a new archive need not keep: zeros, or it says
            // something nobody can know.
            while (!body.AtEnd()) {
                if (body.Byte() != 0) {
                    in.Damaged("padding in the file list that is not zeros");
                }
            }
        } else if (id == Id::EmptyStream && outline.EmptyStreams == 0) {
            for (std::uint64_t i = 0; i < files && !body.AtEnd(); i += 8) {
                std::uint8_t bits = body.Byte();
                // In the last byte only the top `files - i` bits stand for files. With three left,
                // 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 keeps the top three. Without the
                // mask, stray bits could make more empty streams than there are files.
                if (files - i < 8) {
                    bits &= static_cast<std::uint8_t>(0xFF00u >> (files - i));
                }
                // Each round clears the lowest bit that is set, so it runs once per set bit.
                for (; bits != 0; bits &= static_cast<std::uint8_t>(bits - 1)) {
                    ++outline.EmptyStreams;
                }
            }
        }
    }
}

void ParseFilesInfo(HeaderParser& in, SevenZipEntries& entries, std::uint64_t substreams) {
    const HeaderParser::Part part(in, "file list");
    // Read as a plain number, without the bound that Count sets. Nothing may be sized by it until
    // the checks against the outline have passed.
    const std::uint64_t count = in.Number();
    const FileListOutline outline = OutlineOf(in, count);
    const std::string files = "a file list of " + std::to_string(count) + " files";
    if (count > 0 && outline.NameBytes == 0) {
        // As 7zz writes what it reads from standard input: sound, but a file
        // without a name can be neither replaced nor told from another.
        in.CannotUpdate("its files have no names");
    }
    // One byte says where the names are kept and each name takes at least two, so three files need
    // 7 bytes: (7 - 1) / 2 = 3. The check before this one has ruled out 0 name bytes, which would
    // wrap.
    if (count > 0 && count > (outline.NameBytes - 1) / SmallestName) {
        in.Damaged(files + " whose names take " + std::to_string(outline.NameBytes) + " bytes");
    }
    if (outline.Names != count) {
        in.Damaged(files + " and " + std::to_string(outline.Names) + " names");
    }
    // The outline masks the bits beyond the last file, so there are at most `count` empty streams
    // and the subtraction cannot wrap.
    if (count - outline.EmptyStreams != substreams) {
        in.Damaged(files + ", " + std::to_string(count - outline.EmptyStreams) +
                   " of them with data, where the folders hold " + std::to_string(substreams));
    }
    const auto size = static_cast<std::size_t>(count);
    if (count > 0) {
        // The second figure is the number of name units without the terminators. Names of one and
        // two letters take 1 + 4 + 6 = 11 bytes, and (11 - 1) / 2 - 2 gives 3.
        entries.Reserve(size, static_cast<std::size_t>((outline.NameBytes - 1) / 2 - count));
    }
    std::vector<bool> emptyStream(size, false);
    std::vector<bool> emptyFile;
    std::vector<bool> anti;
    std::size_t emptyStreams = 0;
    std::vector<std::uint64_t> seen;
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            break;
        }
        HeaderParser body = in.Body(in.Number());
        // OutlineOf has already made sure that padding is zeros. It is passed over before the test
        // for repeats because it may occur more than once.
        if (id == Id::Dummy) {
            continue;
        }
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            in.Damaged("a file property given twice");
        }
        seen.push_back(id);
        switch (id) {
        case Id::EmptyStream:
            emptyStream = body.Bits(size);
            emptyStreams =
                static_cast<std::size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
            break;
        // This list and the next have one bit for each file without data, not for each file, so
        // they depend on `emptyStreams` having been read. If one comes first, it is read as zero
        // bits long, and its bytes fail the check for leftovers after the switch.
        case Id::EmptyFile:
            emptyFile = body.Bits(emptyStreams);
            break;
        case Id::Anti:
            anti = body.Bits(emptyStreams);
            break;
        case Id::Name:
            ParseNames(body, size, entries.Names);
            break;
        case Id::CreationTime:
            ParseOptionalVector(body, size, entries.Created);
            break;
        case Id::AccessTime:
            ParseOptionalVector(body, size, entries.Accessed);
            break;
        case Id::ModificationTime:
            ParseOptionalVector(body, size, entries.Modified);
            break;
        case Id::WindowsAttributes:
            ParseOptionalVector(body, size, entries.Attributes);
            break;
        case Id::StartPosition:
            ParseOptionalVector(body, size, entries.StartPosition);
            break;
        default:
            // Properties come with their sizes, so one of any id can be
            // skipped; but skipping it would drop what it says of the files.
            if (id > 0xFF) {
                in.Misplaced(id);
            }
            in.Unknown(id);
        }
        // A property must be used up exactly. Anything left over would be lost without notice when
        // the header is written anew.
        if (!body.AtEnd()) {
            in.Damaged("a file property longer than what it holds");
        }
    }
    if (entries.Names.size() != size) {
        in.Damaged(files + " and " + std::to_string(entries.Names.size()) + " names");
    }
    entries.Flags.assign(size, 0);
    std::size_t empty = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!emptyStream[i]) {
            entries.Flags[i] = SevenZipEntries::HasStreamFlag;
            continue;
        }
        // `empty` counts only the files without data, since that is how these lists are indexed.
        // If files 1 and 3 of four are empty, file 3 uses bit 1. A list that was not given leaves
        // its flag unset.
        if (!emptyFile.empty() && emptyFile[empty]) {
            entries.Flags[i] |= SevenZipEntries::EmptyFileFlag;
        }
        if (!anti.empty() && anti[empty]) {
            entries.Flags[i] |= SevenZipEntries::AntiFlag;
        }
        ++empty;
    }
}

SevenZipHeaderModel ParseHeaderBody(HeaderParser& in) {
    SevenZipHeaderModel model;
    // Expects the leading header id to have been read. Streams info and the file list may each be
    // missing, but not swapped, and End must close the header; `id` again holds the one id read
    // ahead.
    std::uint64_t id = in.Number();
    if (id == Id::ArchiveProperties || id == Id::AdditionalStreamsInfo) {
        in.Unknown(id);
    }
    if (id == Id::MainStreamsInfo) {
        ParseStreamsInfo(in, model);
        id = in.Number();
    }
    std::uint64_t substreams = 0;
    for (const auto& folder : model.Folders) {
        substreams += folder.SubstreamSizes.size();
    }
    if (id == Id::FilesInfo) {
        ParseFilesInfo(in, model.Entries, substreams);
        id = in.Number();
    }
    if (id != Id::End) {
        in.Misplaced(id);
    }
    std::uint64_t withStream = 0;
    for (std::size_t i = 0; i < model.Entries.size(); ++i) {
        withStream += model.Entries.HasStream(i) ? 1 : 0;
    }
    // Also covers a header with folders but no file list, which the checks in ParseFilesInfo never
    // see. Locate depends on the match: it steps through the entries once per substream without
    // testing for their end.
    if (withStream != substreams) {
        in.Damaged("the files do not match the folders' streams");
    }
    return model;
}

// Nothing may follow the End of what was parsed: those bytes would be
// carried into no new archive.
void ExpectEnd(const HeaderParser& in, const char* what) {
    if (!in.AtEnd()) {
        in.Damaged(std::string(what) + " ends early: " + std::to_string(in.Remaining()) +
                   " of its bytes follow its end");
    }
}

// Lowest byte first, whatever the machine's own byte order: 0x20 0x01 and six zeros give 0x120.
// The caller must see to it that eight bytes are there.
std::uint64_t Uint64At(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

std::uint32_t Uint32At(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

// Bytes [Begin, End) of the file that a part of the archive takes.
struct Region {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
};

[[noreturn]] void FailTruncated(const std::string& archivePath, const char* what) {
    FailSevenZipDamage(archivePath, std::string("truncated: ") + what + " run past the file's end");
}

// Where each pack stream starts, and which pack streams and entries each
// folder takes; every pack stream must lie inside the file. Gives the bytes
// the pack streams take together.
Region Locate(SevenZipArchive& archive, const SevenZipHeaderModel& model, std::uint64_t fileSize,
              const std::string& archivePath) {
    archive.PackOffsets.clear();
    archive.FolderFirstPack.clear();
    archive.FolderFirstEntry.clear();
    const std::uint64_t packedStart = archive.ArchiveStart + SevenZipSignatureHeaderSize;
    // The subtraction relies on the caller having found that the file reaches at least to the end
    // of the signature header.
    if (model.PackPosition > fileSize - packedStart) {
        FailTruncated(archivePath, "its packed streams");
    }
    const std::uint64_t first = packedStart + model.PackPosition;
    std::uint64_t offset = first;
    for (const auto& pack : model.PackStreams) {
        archive.PackOffsets.push_back(offset);
        // `offset` never passes the file's end, because each size is checked before it is added.
        // So neither this subtraction nor the sum can wrap, however large a size the header
        // claims.
        if (pack.Size > fileSize - offset) {
            FailTruncated(archivePath, "its packed streams");
        }
        offset += pack.Size;
    }
    std::size_t pack = 0;
    std::size_t entry = 0;
    for (const auto& folder : model.Folders) {
        archive.FolderFirstPack.push_back(pack);
        pack += folder.PackedStreams.size();
        // Entries without data belong to no folder and are stepped over. For a directory, two
        // files, a directory and a file, with folders of two files and one, the first entries are
        // 1 and 4.
        while (entry < model.Entries.size() && !model.Entries.HasStream(entry)) {
            ++entry;
        }
        archive.FolderFirstEntry.push_back(entry);
        for (std::size_t streams = folder.SubstreamSizes.size(); streams > 0; ++entry) {
            if (model.Entries.HasStream(entry)) {
                --streams;
            }
        }
    }
    // Folders take the packed streams in order, without gaps, so it is enough that the totals
    // agree. From here on, a folder's first pack index plus its own count stays inside the list.
    if (pack != model.PackStreams.size()) {
        FailSevenZipDamage(archivePath, pack > model.PackStreams.size()
                                            ? "folders read more packed streams than there are"
                                            : "packed streams that no folder reads");
    }
    return {first, offset};
}

// Unpacks an encoded header: the folders of its streams info, one after
// another. Adds the bytes its packed streams take to `taken`.
Bytes UnpackHeader(int fd, const Bytes& encoded, std::uint64_t archiveStart, std::uint64_t fileSize,
                   const EncoderBudget& budget, const std::string& archivePath,
                   std::vector<Region>& taken) {
    // Starts behind the first byte, the id that told the caller the header is encoded; `encoded`
    // must therefore not be empty.
    HeaderParser in(encoded.data() + 1, encoded.size() - 1, archivePath);
    SevenZipHeaderModel streams;
    {
        const HeaderParser::Part part(in, "packed header's streams info");
        ParseStreamsInfo(in, streams);
    }
    ExpectEnd(in, "the packed header's streams info");
    SevenZipArchive located;
    located.ArchiveStart = archiveStart;
    for (const auto& folder : streams.Folders) {
        // Checked for each folder before anything is unpacked, so that a protected header gets a
        // message of its own and not one about damage.
        if (std::any_of(folder.Coders.begin(), folder.Coders.end(), IsSevenZipEncryption)) {
            Fail(archivePath, "header is encrypted: an archive whose file list is protected by a "
                              "password cannot be updated");
        }
        SevenZipEntry entry;
        // An encoded header has no file list, but Locate walks the entries and needs one with data
        // for each substream.
        entry.HasStream = true;
        for (std::size_t i = 0; i < folder.SubstreamSizes.size(); ++i) {
            streams.Entries.Append(entry);
        }
    }
    taken.push_back(Locate(located, streams, fileSize, archivePath));
    Bytes plain;
    for (std::size_t i = 0; i < streams.Folders.size(); ++i) {
        const SevenZipFolder& folder = streams.Folders[i];
        const std::size_t first = located.FolderFirstPack[i];
        // The decoder is given one offset and one size below, so a folder that reads from several
        // places cannot be served.
        if (folder.PackedStreams.size() != 1) {
            FailSevenZipDamage(archivePath, "a packed header in several packed streams");
        }
        const std::uint64_t packSize = streams.PackStreams[first].Size;
        const std::uint64_t unpackSize = folder.UnpackSize();
        // The limit is on all the folders together, so what earlier ones have already given is
        // taken off first.
        if (unpackSize > LargestHeader - plain.size()) {
            FailSevenZipDamage(archivePath, "a header larger than any archive's");
        }
        // Both tests must hit. For 40,000 packed bytes a claim of 40,960,000 still passes, while
        // 40,961,024 divides to 40,001 and is refused. Dividing the claim avoids a product that
        // could overflow. It has to come before the reserve, which would already allocate the
        // claimed size.
        if (unpackSize > HeaderAlwaysUnpacked && unpackSize / LargestHeaderRatio > packSize) {
            Fail(archivePath, "cannot be updated: its packed header of " +
                                  std::to_string(packSize) + " bytes claims to unpack to " +
                                  std::to_string(unpackSize) + ", more than " +
                                  std::to_string(LargestHeaderRatio) +
                                  " times its size, which this archiver takes for damage");
        }
        plain.reserve(plain.size() + static_cast<std::size_t>(unpackSize));
        DecodeSevenZipFolder(
            fd, located.PackOffsets[first], packSize, folder,
            [&plain](const std::uint8_t* data, std::size_t size) {
                plain.insert(plain.end(), data, data + size);
            },
            archivePath, "the header", budget);
    }
    return plain;
}

// Where the archive starts: at the file's start, or after a program in
// front of it (a self-extractor), where its signature and a start header
// whose CRC holds are found first.
std::uint64_t FindArchiveStart(int fd, std::uint64_t fileSize, const std::string& archivePath) {
    constexpr std::size_t Block = 1 << 16;
    Bytes window;
    for (std::uint64_t at = 0; at <= LatestArchiveStart && at < fileSize; at += Block) {
        // Reads a signature header's length beyond the block, so a start header that begins near
        // the end of one block is still seen whole. The inner loop stops at Block, which leaves
        // those extra positions to the next round.
        const std::size_t size = static_cast<std::size_t>(
            std::min<std::uint64_t>(fileSize - at, Block + SevenZipSignatureHeaderSize));
        window = ReadBytesAt(fd, at, size, archivePath);
        for (std::size_t i = 0; i < Block && at + i <= LatestArchiveStart &&
                                i + sizeof SevenZipSignature <= window.size();
             ++i) {
            if (std::memcmp(window.data() + i, SevenZipSignature, sizeof SevenZipSignature) != 0) {
                continue;
            }
            // At the very start the signature is enough. Version and CRC are left to
            // ReadSevenZipArchive, which can then say what is wrong instead of claiming that this
            // is no 7z archive.
            if (at + i == 0) {
                return 0;
            }
            // The signature bytes may also turn up inside the program in front, so further in they
            // count only with a version byte of 0 and a CRC at 8 that fits the 20 bytes from 12
            // on. Otherwise the search goes on.
            if (i + SevenZipSignatureHeaderSize <= window.size() && window[i + 6] == 0 &&
                UpdateCrc32(0, window.data() + i + 12, 20) == Uint32At(window.data() + i + 8)) {
                return at + i;
            }
        }
    }
    Fail(archivePath, "exists and is not a 7z archive");
}

// The bytes between the signature header and the file's end must be taken,
// each once, by a packed stream or the header.
void ExpectEveryByteTaken(std::vector<Region> taken, std::uint64_t from,
                          const std::string& archivePath) {
    // Empty regions take no bytes, and one lying inside another region would be reported as an
    // overlap below.
    taken.erase(std::remove_if(taken.begin(), taken.end(),
                               [](const Region& r) { return r.Begin == r.End; }),
                taken.end());
    std::sort(taken.begin(), taken.end(),
              [](const Region& a, const Region& b) { return a.Begin < b.Begin; });
    // `from` is the first byte not yet taken. Starting at 32, the regions 32 to 100 and 100 to 150
    // join up; a second one from 90 would overlap and one from 110 would leave a gap. The end
    // needs no check of its own, because the caller's list includes the header, which reaches the
    // file's end.
    for (const auto& region : taken) {
        if (region.Begin > from) {
            FailSevenZipDamage(archivePath, "bytes " + std::to_string(from) + " to " +
                                                std::to_string(region.Begin) +
                                                " belong to no packed stream and no header");
        }
        if (region.Begin < from) {
            FailSevenZipDamage(archivePath, "packed streams that overlap each other or its header");
        }
        from = region.End;
    }
}

} // namespace

SevenZipHeaderModel ParseSevenZipHeader(const Bytes& header, const std::string& archivePath) {
    // Takes a header that is already unpacked, with its leading id still in place. An empty one
    // fails at once as ending early.
    HeaderParser in(header.data(), header.size(), archivePath);
    in.Expect(Id::Header, "header");
    SevenZipHeaderModel model = ParseHeaderBody(in);
    ExpectEnd(in, "the header");
    return model;
}

SevenZipArchive ReadSevenZipArchive(int fd, const std::string& archivePath,
                                    const EncoderBudget& budget) {
    const std::uint64_t fileSize = FileSizeOf(fd, archivePath);
    if (fileSize == 0) {
        FailTruncated(archivePath, "its start header would");
    }
    SevenZipArchive archive;
    archive.ArchiveStart = FindArchiveStart(fd, fileSize, archivePath);
    // A signature may be found too close to the file's end to leave room for the rest. All later
    // subtractions of `afterStart` from the file size rest on this check.
    if (fileSize - archive.ArchiveStart < SevenZipSignatureHeaderSize) {
        FailTruncated(archivePath, "its start header would");
    }
    std::uint8_t start[SevenZipSignatureHeaderSize] = {};
    ReadExactlyAt(fd, archive.ArchiveStart, start, sizeof start, archivePath);
    // Tested before the CRC, so an archive of another version is named as such and not called
    // damaged.
    if (start[6] != 0) {
        Fail(archivePath, "a 7z archive of version " + std::to_string(start[6]) +
                              ", which this archiver does not read");
    }
    if (UpdateCrc32(0, start + 12, 20) != Uint32At(start + 8)) {
        FailSevenZipDamage(archivePath, "the start header does not match its CRC");
    }
    // These are the 20 bytes that the CRC covers: how far behind the signature header the header
    // starts, its size and its own CRC.
    const std::uint64_t nextOffset = Uint64At(start + 12);
    const std::uint64_t nextSize = Uint64At(start + 20);
    const std::uint32_t nextCrc = Uint32At(start + 28);
    const std::uint64_t afterStart = archive.ArchiveStart + SevenZipSignatureHeaderSize;

    // Without a header there can be no packed streams, so the file has to end here. The archive
    // then goes back with an empty model, and Locate is not run.
    if (nextSize == 0) {
        if (nextOffset != 0 || fileSize != afterStart) {
            FailSevenZipDamage(archivePath, "the start header points at no header, but " +
                                                std::to_string(fileSize - afterStart) +
                                                " bytes follow it");
        }
        return archive; // an archive of nothing
    }
    // The second test subtracts `nextOffset` only after the first has shown that it fits. Adding
    // the two numbers could wrap and let a false size through.
    if (nextOffset > fileSize - afterStart || nextSize > fileSize - afterStart - nextOffset) {
        FailTruncated(archivePath, "its header would");
    }
    archive.HeaderOffset = afterStart + nextOffset;
    // The header must be the last thing in the file. With `afterStart` at 32, an offset of 100 and
    // a size of 50, the file has to be 182 bytes long.
    if (archive.HeaderOffset + nextSize != fileSize) {
        FailSevenZipDamage(archivePath,
                           "data after the archive's header: " +
                               std::to_string(fileSize - archive.HeaderOffset - nextSize) +
                               " bytes that nothing accounts for");
    }
    // Comes before the buffer is made, so an oversized claim costs no memory.
    if (nextSize > LargestHeader) {
        FailSevenZipDamage(archivePath, "a header larger than any archive's");
    }
    Bytes header(static_cast<std::size_t>(nextSize));
    ReadExactlyAt(fd, archive.HeaderOffset, header.data(), header.size(), archivePath);
    if (Crc32Of(header) != nextCrc) {
        FailSevenZipDamage(archivePath, "the header does not match its CRC");
    }
    // Collects the parts of the file that are spoken for, beginning with the header itself. Each
    // unpacking adds the packed streams it read, and the archive's own follow at the end.
    std::vector<Region> taken = {{archive.HeaderOffset, fileSize}};
    // An encoded header may, in principle, unpack to another encoded header.
    for (int depth = 0; !header.empty() && header[0] == Id::EncodedHeader; ++depth) {
        // Four unpackings are allowed; a header still encoded after the fourth is refused, which
        // keeps the loop finite. One that unpacks to nothing leaves the loop and fails in the
        // parser.
        if (depth == 4) {
            FailSevenZipDamage(archivePath, "a header packed too many times");
        }
        header =
            UnpackHeader(fd, header, archive.ArchiveStart, fileSize, budget, archivePath, taken);
        archive.HeaderWasEncoded = true;
    }
    archive.Model = ParseSevenZipHeader(header, archivePath);
    // Moved only after parsing, which still needs the bytes. PlainHeader thus holds the header in
    // its unpacked form, whether or not it was encoded.
    archive.PlainHeader = std::move(header);
    taken.push_back(Locate(archive, archive.Model, fileSize, archivePath));
    ExpectEveryByteTaken(std::move(taken), afterStart, archivePath);
    return archive;
}

// A folder's packed streams lie next to each other in the archive's list, so its first index and
// its count are enough to find them. If folder 0 reads four streams, folder 1 starts at index 4.
// The places come in the order of the folder's PackedStreams, and `at` throws for a folder that
// does not exist.
std::vector<SevenZipPackedPlace> PackedPlacesOf(const SevenZipArchive& archive,
                                                std::size_t folder) {
    std::vector<SevenZipPackedPlace> places;
    const std::size_t first = archive.FolderFirstPack.at(folder);
    for (std::size_t k = 0; k < archive.Model.Folders.at(folder).PackedStreams.size(); ++k) {
        places.push_back(
            {archive.PackOffsets.at(first + k), archive.Model.PackStreams.at(first + k).Size});
    }
    return places;
}
