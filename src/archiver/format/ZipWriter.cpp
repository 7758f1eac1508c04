#include "ArchiveWriter.h"
#include "Bytes.h"
#include "DeflateEncoder.h"
#include "Failure.h"
#include "StreamEncoders.h"

#include <ctime>

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint16_t TimestampExtraId = 0x5455;
constexpr std::uint16_t Utf8NameFlag = 0x0800;
constexpr std::uint16_t MadeOnUnix = 0x031E;
constexpr std::uint32_t Limit32 = 0xFFFFFFFF;
// Entries this large get zip64 sizes from the start: compressed data may
// outgrow the input a little, and the local header cannot grow afterwards.
constexpr std::uint64_t Zip64Threshold = 0xFF000000;

class ByteWriter {
public:
    void U16(std::uint32_t value) {
        for (int i = 0; i < 2; ++i) {
            Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void U32(std::uint64_t value) {
        for (int i = 0; i < 4; ++i) {
            Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void U64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void Text(const std::string& text) { Out.insert(Out.end(), text.begin(), text.end()); }
    void Append(const Bytes& bytes) { Out.insert(Out.end(), bytes.begin(), bytes.end()); }
    Bytes Out;
};

struct DosTime {
    std::uint16_t Time = 0;
    std::uint16_t Date = (1 << 5) | 1; // 1980-01-01
};

DosTime ToDosTime(std::time_t seconds) {
    std::tm local{};
    DosTime dos;
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        return dos;
    }
    dos.Time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    dos.Date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
    return dos;
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

struct CentralEntry {
    std::string Name;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    DosTime Modified;
    std::uint32_t UnixTime = 0;
    std::uint32_t Crc = 0;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    std::uint64_t Offset = 0;
    std::uint32_t Mode = 0;
    bool Zip64 = false;
};

Bytes TimestampExtra(std::uint32_t unixTime) {
    ByteWriter extra;
    extra.U16(TimestampExtraId);
    extra.U16(5);
    extra.Out.push_back(1); // the modification time follows
    extra.U32(unixTime);
    return extra.Out;
}

class ZipWriter final : public ArchiveWriter {
public:
    ZipWriter(const ArchiverOptions& options, OutputFile& out) : Options(options), Out(out) {}

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        ReencodeOldEntries(old, ArchiveType::Zip, replacedNames, *this);
    }

    void CheckWritten(int) override {}

    void Add(const EntryInfo& info, ByteSource& content) override {
        CentralEntry entry;
        entry.Name = info.IsDirectory() && info.Name.back() != '/' ? info.Name + "/" : info.Name;
        entry.Flags = IsAscii(entry.Name) ? 0 : Utf8NameFlag;
        const bool store = info.IsDirectory() || Options.Compression == Method::Copy;
        entry.Method = store ? 0 : 8;
        entry.Modified = ToDosTime(info.Modified.tv_sec);
        entry.UnixTime = static_cast<std::uint32_t>(info.Modified.tv_sec);
        entry.Mode = static_cast<std::uint32_t>(info.Mode);
        entry.Offset = Out.Position();
        entry.Zip64 = !info.SizeKnown || info.Size >= Zip64Threshold;

        ByteWriter local;
        local.U32(LocalHeaderSignature);
        local.U16(entry.Zip64 ? 45 : 20);
        local.U16(entry.Flags);
        local.U16(entry.Method);
        local.U16(entry.Modified.Time);
        local.U16(entry.Modified.Date);
        local.U32(0); // CRC and sizes are patched in once the data is written
        local.U32(entry.Zip64 ? Limit32 : 0);
        local.U32(entry.Zip64 ? Limit32 : 0);
        local.U16(static_cast<std::uint32_t>(entry.Name.size()));
        const Bytes timestamp = TimestampExtra(entry.UnixTime);
        local.U16(static_cast<std::uint32_t>(timestamp.size() + (entry.Zip64 ? 20 : 0)));
        local.Text(entry.Name);
        const std::uint64_t zip64ExtraAt = entry.Offset + local.Out.size();
        if (entry.Zip64) {
            local.U16(Zip64ExtraId);
            local.U16(16);
            local.U64(0);
            local.U64(0);
        }
        local.Append(timestamp);
        Out.Write(local.Out);

        const PackedStream packed =
            store ? WriteStored(content, Out)
                  : WriteDeflate(content, Out, Options.Level, info.SizeKnown ? info.Size : 0,
                                 Options.Budget);
        entry.Crc = packed.Crc;
        entry.PackSize = packed.PackSize;
        entry.UnpackSize = packed.UnpackSize;
        if (!entry.Zip64 && (entry.PackSize >= Limit32 || entry.UnpackSize >= Limit32)) {
            Fail(Out.ArchivePath(), info.Name + " grew past what its header can hold");
        }

        ByteWriter patch;
        patch.U32(entry.Crc);
        patch.U32(entry.Zip64 ? Limit32 : entry.PackSize);
        patch.U32(entry.Zip64 ? Limit32 : entry.UnpackSize);
        Out.WriteAt(entry.Offset + 14, patch.Out.data(), patch.Out.size());
        if (entry.Zip64) {
            ByteWriter sizes;
            sizes.U64(entry.UnpackSize);
            sizes.U64(entry.PackSize);
            Out.WriteAt(zip64ExtraAt + 4, sizes.Out.data(), sizes.Out.size());
        }
        Entries.push_back(entry);
    }

    void Finish() override {
        const std::uint64_t centralStart = Out.Position();
        for (const auto& entry : Entries) {
            Out.Write(CentralHeader(entry));
        }
        const std::uint64_t centralSize = Out.Position() - centralStart;
        const bool zip64 =
            Entries.size() >= 0xFFFF || centralStart >= Limit32 || centralSize >= Limit32;
        ByteWriter end;
        if (zip64) {
            const std::uint64_t zip64EndAt = Out.Position();
            end.U32(Zip64EndSignature);
            end.U64(44);
            end.U16(MadeOnUnix);
            end.U16(45);
            end.U32(0);
            end.U32(0);
            end.U64(Entries.size());
            end.U64(Entries.size());
            end.U64(centralSize);
            end.U64(centralStart);
            end.U32(Zip64LocatorSignature);
            end.U32(0);
            end.U64(zip64EndAt);
            end.U32(1);
        }
        end.U32(EndSignature);
        end.U16(0);
        end.U16(0);
        end.U16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(Entries.size()));
        end.U16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(Entries.size()));
        end.U32(zip64 ? Limit32 : centralSize);
        end.U32(zip64 ? Limit32 : centralStart);
        end.U16(0);
        Out.Write(end.Out);
        Out.Flush();
    }

private:
    static Bytes CentralHeader(const CentralEntry& entry) {
        ByteWriter zip64;
        const bool bigUnpack = entry.Zip64 || entry.UnpackSize >= Limit32;
        const bool bigPack = entry.Zip64 || entry.PackSize >= Limit32;
        const bool bigOffset = entry.Offset >= Limit32;
        if (bigUnpack || bigPack || bigOffset) {
            zip64.U16(Zip64ExtraId);
            zip64.U16((bigUnpack ? 8 : 0) + (bigPack ? 8 : 0) + (bigOffset ? 8 : 0));
            if (bigUnpack) {
                zip64.U64(entry.UnpackSize);
            }
            if (bigPack) {
                zip64.U64(entry.PackSize);
            }
            if (bigOffset) {
                zip64.U64(entry.Offset);
            }
        }
        const Bytes timestamp = TimestampExtra(entry.UnixTime);
        ByteWriter header;
        header.U32(CentralHeaderSignature);
        header.U16(MadeOnUnix);
        header.U16(zip64.Out.empty() ? 20 : 45);
        header.U16(entry.Flags);
        header.U16(entry.Method);
        header.U16(entry.Modified.Time);
        header.U16(entry.Modified.Date);
        header.U32(entry.Crc);
        header.U32(bigPack ? Limit32 : entry.PackSize);
        header.U32(bigUnpack ? Limit32 : entry.UnpackSize);
        header.U16(static_cast<std::uint32_t>(entry.Name.size()));
        header.U16(static_cast<std::uint32_t>(zip64.Out.size() + timestamp.size()));
        header.U16(0); // no comment
        header.U16(0); // disk
        header.U16(0); // internal attributes
        header.U32(static_cast<std::uint64_t>(entry.Mode) << 16);
        header.U32(bigOffset ? Limit32 : entry.Offset);
        header.Text(entry.Name);
        header.Append(zip64.Out);
        header.Append(timestamp);
        return header.Out;
    }

    const ArchiverOptions& Options;
    OutputFile& Out;
    std::vector<CentralEntry> Entries;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeZipWriter(const ArchiverOptions& options, OutputFile& out) {
    return std::make_unique<ZipWriter>(options, out);
}
