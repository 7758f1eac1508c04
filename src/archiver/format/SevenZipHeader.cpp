/*
 * Serialises a header model into the bytes of a 7z archive header, appending each part to one
 * growing buffer. EncodeSevenZipHeader writes the streams info and then the file list, while
 * EncodeSevenZipEncodedHeader writes the streams info alone behind a different leading id. Both
 * rely on AppendStreamsInfo, which puts pack streams, folders and substreams in the fixed order a
 * reader expects. Sections are tagged by an id and closed by End, and optional ones are left out
 * when they would say nothing. Fixed-width integers go out lowest byte first; counts and sizes use
 * the variable-length number.
 */
#include "SevenZipHeader.h"

#include "Crc32.h"

#include <algorithm>

namespace Id = SevenZipId;

const std::uint8_t SevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

namespace {

void AppendUint32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void AppendUint64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Item 0 is the highest bit of the first byte.
Bytes BitField(const std::vector<bool>& bits) {
    // Rounds up to whole bytes, leaving the unused low bits of the last one zero. Ten items take
    // two bytes, and item 9 sets 0x40 in the second.
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

// "All defined", or a bit for each item, before the values of those defined.
void AppendDefinedBits(Bytes& out, const std::vector<bool>& defined) {
    // An empty list counts as all defined, so it yields the single byte 1 and no bits.
    const bool all = std::all_of(defined.begin(), defined.end(), [](bool bit) { return bit; });
    out.push_back(all ? 1 : 0);
    if (!all) {
        Append(out, BitField(defined));
    }
}

// Writes only the flags; the caller must follow with the values of the defined items, in the same
// order.
template <typename T> void AppendDefined(Bytes& out, const std::vector<std::optional<T>>& items) {
    std::vector<bool> defined;
    for (const auto& item : items) {
        defined.push_back(item.has_value());
    }
    AppendDefinedBits(out, defined);
}

template <typename T> bool AnyDefined(const std::vector<std::optional<T>>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const std::optional<T>& item) { return item.has_value(); });
}

// An undefined CRC takes up no value bytes, only a zero bit. For a CRC, a gap and a CRC this gives
// 0, then 0xA0, then two values of four bytes.
void AppendDigests(Bytes& out, const std::vector<std::optional<std::uint32_t>>& crcs) {
    AppendDefined(out, crcs);
    for (const auto& crc : crcs) {
        if (crc) {
            AppendUint32(out, *crc);
        }
    }
}

// The size goes ahead of the body, so the body must be complete before it is passed in.
void AppendProperty(Bytes& out, std::uint8_t type, const Bytes& body) {
    out.push_back(type);
    AppendSevenZipNumber(out, body.size());
    Append(out, body);
}

void AppendCoder(Bytes& out, const SevenZipCoder& coder) {
    const bool complex = coder.InStreams != 1 || coder.OutStreams != 1;
    // The low four bits of the flags hold the id's length, so an id may have at most 15 bytes
    // before it runs into the flag bits above. A three-byte id with properties and one stream each
    // way gives 0x23.
    std::uint8_t flags = static_cast<std::uint8_t>(coder.Id.size());
    if (complex) {
        flags |= 0x10;
    }
    if (!coder.Properties.empty()) {
        flags |= 0x20;
    }
    out.push_back(flags);
    Append(out, coder.Id);
    if (complex) {
        AppendSevenZipNumber(out, coder.InStreams);
        AppendSevenZipNumber(out, coder.OutStreams);
    }
    if (!coder.Properties.empty()) {
        AppendSevenZipNumber(out, coder.Properties.size());
        Append(out, coder.Properties);
    }
}

void AppendFolder(Bytes& out, const SevenZipFolder& folder) {
    AppendSevenZipNumber(out, folder.Coders.size());
    for (const auto& coder : folder.Coders) {
        AppendCoder(out, coder);
    }
    // No count precedes the pairs: a reader takes it as one less than the folder's total of out
    // streams, so BindPairs must hold exactly that many.
    for (const auto& pair : folder.BindPairs) {
        AppendSevenZipNumber(out, pair.InIndex);
        AppendSevenZipNumber(out, pair.OutIndex);
    }
    // A single packed stream is the one in stream left unbound; more are listed.
    if (folder.PackedStreams.size() > 1) {
        for (const auto index : folder.PackedStreams) {
            AppendSevenZipNumber(out, index);
        }
    }
}

// A folder's one substream takes the folder's CRC, when there is one.
bool SubstreamCrcIsTheFolders(const SevenZipFolder& folder) {
    return folder.SubstreamSizes.size() == 1 && folder.UnpackCrc.has_value();
}

void AppendSubStreamsInfo(Bytes& out, const std::vector<SevenZipFolder>& folders) {
    // A reader assumes one substream per folder when the counts are missing, so they are needed as
    // soon as one folder has none or several.
    const bool counts = std::any_of(folders.begin(), folders.end(), [](const SevenZipFolder& f) {
        return f.SubstreamSizes.size() != 1;
    });
    const bool sizes = std::any_of(folders.begin(), folders.end(), [](const SevenZipFolder& f) {
        return f.SubstreamSizes.size() > 1;
    });
    // Holds only the CRCs a reader can't take from a folder, so its positions don't line up with
    // the full run of substreams. A reader skips the same folders when it matches them up.
    std::vector<std::optional<std::uint32_t>> listed;
    for (const auto& folder : folders) {
        if (!SubstreamCrcIsTheFolders(folder)) {
            listed.insert(listed.end(), folder.SubstreamCrcs.begin(), folder.SubstreamCrcs.end());
        }
    }
    // Written even when it says nothing: bsdtar counts no file in a
    // folder without it.
    out.push_back(Id::SubStreamsInfo);
    if (counts) {
        out.push_back(Id::NumUnpackStream);
        for (const auto& folder : folders) {
            AppendSevenZipNumber(out, folder.SubstreamSizes.size());
        }
    }
    if (sizes) {
        out.push_back(Id::Size);
        for (const auto& folder : folders) {
            // The last size is what the folder's others leave.
            for (std::size_t i = 0; i + 1 < folder.SubstreamSizes.size(); ++i) {
                AppendSevenZipNumber(out, folder.SubstreamSizes[i]);
            }
        }
    }
    if (AnyDefined(listed)) {
        out.push_back(Id::Crc);
        AppendDigests(out, listed);
    }
    out.push_back(Id::End);
}

void AppendStreamsInfo(Bytes& out, const SevenZipHeaderModel& model) {
    out.push_back(Id::PackInfo);
    AppendSevenZipNumber(out, model.PackPosition);
    AppendSevenZipNumber(out, model.PackStreams.size());
    out.push_back(Id::Size);
    std::vector<std::optional<std::uint32_t>> packCrcs;
    for (const auto& pack : model.PackStreams) {
        AppendSevenZipNumber(out, pack.Size);
        packCrcs.push_back(pack.Crc);
    }
    if (AnyDefined(packCrcs)) {
        out.push_back(Id::Crc);
        AppendDigests(out, packCrcs);
    }
    out.push_back(Id::End);

    out.push_back(Id::UnpackInfo);
    out.push_back(Id::Folder);
    AppendSevenZipNumber(out, model.Folders.size());
    out.push_back(0); // not external
    std::vector<std::optional<std::uint32_t>> folderCrcs;
    for (const auto& folder : model.Folders) {
        AppendFolder(out, folder);
        folderCrcs.push_back(folder.UnpackCrc);
    }
    out.push_back(Id::CodersUnpackSize);
    // The sizes of all folders follow the last folder's description, one for each out stream. No
    // count is written, as the coders already give it.
    for (const auto& folder : model.Folders) {
        for (const auto size : folder.UnpackSizes) {
            AppendSevenZipNumber(out, size);
        }
    }
    if (AnyDefined(folderCrcs)) {
        out.push_back(Id::Crc);
        AppendDigests(out, folderCrcs);
    }
    out.push_back(Id::End);

    AppendSubStreamsInfo(out, model.Folders);
    // Closes the whole streams info, after the End that each of its three sections wrote for
    // itself.
    out.push_back(Id::End);
}

// Written straight into the header, which was given room for the whole
// file list: a list of millions of entries is never copied as it grows.
template <typename T>
void AppendOptionalVector(Bytes& out, std::uint8_t type, std::size_t count,
                          const SevenZipPropertyColumn<T>& column) {
    if (!column.AnyDefined()) {
        return;
    }
    std::vector<bool> defined;
    for (std::size_t i = 0; i < count; ++i) {
        defined.push_back(column.At(i).has_value());
    }
    // The flags are built apart because their length is part of the size written before them.
    Bytes head;
    AppendDefinedBits(head, defined);
    head.push_back(0); // not external
    out.push_back(type);
    // With ten items, three of them defined and eight bytes wide, the head takes 1 + 2 + 1 bytes
    // and the size is 4 + 24 = 28. DefinedCount must agree with the items At returns, or the size
    // would be wrong.
    AppendSevenZipNumber(out, head.size() + sizeof(T) * column.DefinedCount());
    Append(out, head);
    for (std::size_t i = 0; i < count; ++i) {
        if (const std::optional<T> item = column.At(i)) {
            if constexpr (sizeof(T) == 8) {
                AppendUint64(out, *item);
            } else {
                AppendUint32(out, *item);
            }
        }
    }
}

// At least the bytes AppendFilesInfo writes.
std::size_t FilesInfoSizeBound(const SevenZipEntries& entries) {
    const std::size_t bits = (entries.size() + 7) / 8;
    // A variable-length number takes at most nine bytes.
    const std::size_t property = 1 + 9 + 2; // id, size, and the bytes that lead its body
    std::size_t bound =
        9 + 3 * (property + bits) + property + 2 * (entries.Names.Units() + entries.size()) + 1;
    const auto column = [&](std::size_t defined, std::size_t width) {
        bound += defined == 0 ? 0 : property + bits + width * defined;
    };
    column(entries.Created.DefinedCount(), 8);
    column(entries.Accessed.DefinedCount(), 8);
    column(entries.Modified.DefinedCount(), 8);
    column(entries.Attributes.DefinedCount(), 4);
    column(entries.StartPosition.DefinedCount(), 8);
    // The extra byte leaves room for the End that EncodeSevenZipHeader adds after the list.
    return bound + 1;
}

void AppendFilesInfo(Bytes& out, const SevenZipEntries& entries) {
    out.reserve(out.size() + FilesInfoSizeBound(entries));
    AppendSevenZipNumber(out, entries.size());

    std::vector<bool> emptyStream;
    std::vector<bool> emptyFile;
    std::vector<bool> anti;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        emptyStream.push_back(!entries.HasStream(i));
        // These two lists have a bit only for entries without a stream, not for every entry. If
        // the second and third of three entries lack one and the third is an empty file,
        // emptyStream is 0x60 and emptyFile is 0x40.
        if (!entries.HasStream(i)) {
            emptyFile.push_back(entries.IsEmptyFile(i));
            anti.push_back(entries.IsAnti(i));
        }
    }
    const auto anySet = [](const std::vector<bool>& bits) {
        return std::find(bits.begin(), bits.end(), true) != bits.end();
    };
    // EmptyStream has to come first, since the number of its set bits tells a reader how long the
    // other two fields are.
    if (anySet(emptyStream)) {
        AppendProperty(out, Id::EmptyStream, BitField(emptyStream));
        if (anySet(emptyFile)) {
            AppendProperty(out, Id::EmptyFile, BitField(emptyFile));
        }
        if (anySet(anti)) {
            AppendProperty(out, Id::Anti, BitField(anti));
        }
    }

    out.push_back(Id::Name);
    // Counts the leading byte, two bytes per name unit and a two-byte zero after each name. Names
    // of one and two units give 1 + 2 * (3 + 2) = 11.
    AppendSevenZipNumber(out, 1 + 2 * (entries.Names.Units() + entries.size()));
    out.push_back(0); // not external
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const auto unit : entries.Names.At(i)) {
            out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }

    AppendOptionalVector(out, Id::CreationTime, entries.size(), entries.Created);
    AppendOptionalVector(out, Id::AccessTime, entries.size(), entries.Accessed);
    AppendOptionalVector(out, Id::ModificationTime, entries.size(), entries.Modified);
    AppendOptionalVector(out, Id::WindowsAttributes, entries.size(), entries.Attributes);
    AppendOptionalVector(out, Id::StartPosition, entries.size(), entries.StartPosition);
    out.push_back(Id::End);
}

} // namespace

// Each turn that finds the value too large sets another leading one bit and adds a following byte;
// the value's top bits then share the first byte. 300 needs one extra byte and becomes 0x81 0x2C.
// From 2^56 up the loop runs out, the first byte is 0xFF and all eight bytes follow.
void AppendSevenZipNumber(Bytes& out, std::uint64_t value) {
    std::uint8_t first = 0;
    std::uint8_t mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
        if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
            first |= static_cast<std::uint8_t>(value >> (8 * extra));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    out.push_back(first);
    for (int i = 0; i < extra; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Bytes EncodeSevenZipHeader(const SevenZipHeaderModel& model) {
    Bytes out = {Id::Header};
    // An archive whose entries all lack a stream has neither folders nor pack streams, and its
    // header goes straight to the file list.
    if (!model.Folders.empty() || !model.PackStreams.empty()) {
        out.push_back(Id::MainStreamsInfo);
        AppendStreamsInfo(out, model);
    }
    if (!model.Entries.empty()) {
        out.push_back(Id::FilesInfo);
        AppendFilesInfo(out, model.Entries);
    }
    out.push_back(Id::End);
    return out;
}

Bytes EncodeSevenZipEncodedHeader(const SevenZipHeaderModel& streams) {
    Bytes out = {Id::EncodedHeader};
    // AppendStreamsInfo ends with its own End, so none is added here.
    AppendStreamsInfo(out, streams);
    return out;
}

Bytes EncodeSignatureHeader(std::uint64_t headerOffset, std::uint64_t headerSize,
                            std::uint32_t headerCrc) {
    // These 20 bytes are gathered first because their CRC is stored ahead of them. The total is 6
    // + 2 + 4 + 20 = 32, as SevenZipSignatureHeaderSize says. Readers count headerOffset from the
    // end of those 32 bytes.
    Bytes start;
    AppendUint64(start, headerOffset);
    AppendUint64(start, headerSize);
    AppendUint32(start, headerCrc);
    Bytes out(SevenZipSignature, SevenZipSignature + sizeof SevenZipSignature);
    out.push_back(0);
    out.push_back(4);
    AppendUint32(out, Crc32Of(start));
    Append(out, start);
    return out;
}

std::uint32_t Crc32Of(const Bytes& bytes) {
    return UpdateCrc32(0, bytes.data(), bytes.size());
}
