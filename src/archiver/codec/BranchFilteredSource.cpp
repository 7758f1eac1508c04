/*
 * Gives a source's bytes with a branch filter applied, and can filter any range of them again
 * later. Read keeps one buffer in which Begin, Final and End part the bytes given, converted and
 * merely read; it saves a copy of the encoder before each block and passes what it gives to the
 * optional undoing decoder. FilteredBytesReader starts from those saved copies, so a read far into
 * the stream need not filter from its beginning.
 */
#include "BranchFilteredSource.h"

#include "Crc32.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t BlockSize = 1 << 20;

DecodeFilter DecoderFilterOf(BranchFilter filter) {
    return {filter == BranchFilter::Arm64 ? FilterKind::Arm64 : FilterKind::X86, {}};
}

} // namespace

// CountUndone captures this, so the object must stay where it was built.
BranchFilteredSource::BranchFilteredSource(ByteSource& input, BranchFilter filter, bool undoAsGiven,
                                           const std::string& archivePath)
    : Input(input), Encoder(filter), Buffer(BlockSize), ArchivePath(archivePath),
      CountUndone([this](const std::uint8_t* data, std::size_t size) {
          UndoneSum.Size += size;
          UndoneSum.Crc = UpdateCrc32(UndoneSum.Crc, data, size);
      }) {
    if (undoAsGiven) {
        Undo.emplace(std::vector<DecodeFilter>{DecoderFilterOf(filter)}, CountUndone, ArchivePath);
    }
}

DecodedSum BranchFilteredSource::Undone() {
    if (Undo) {
        // The decoder is finished before its sum is read. Resetting it lets a second call return
        // the same sum.
        Undo->Finish();
        Undo.reset();
    }
    return UndoneSum;
}

std::size_t BranchFilteredSource::Read(char* buffer, std::size_t size) {
    // A short read may complete no instruction, so one pass can leave Final at 0.
    while (Begin == Final) {
        if (Ended) {
            return 0;
        }
        // The few bytes of an instruction that may go on move to the front.
        std::memmove(Buffer.data(), Buffer.data() + Begin, End - Begin);
        End -= Begin;
        Begin = 0;
        // At most 4 bytes are held over, so there is room to read into and a result of 0 means the
        // end of the input.
        const std::size_t got =
            Input.Read(reinterpret_cast<char*>(Buffer.data()) + End, Buffer.size() - End);
        ReadCrc = UpdateCrc32(ReadCrc, Buffer.data() + End, got);
        ReadSize += got;
        End += got;
        if (got == 0) {
            Ended = true;
            Final = End;
        } else {
            // Saved before Convert, while the encoder's position is still that of Buffer[0], held
            // bytes included.
            Resumes.push_back(Encoder);
            Final = Encoder.Convert(Buffer.data(), End);
        }
    }
    const std::size_t count = std::min(size, Final - Begin);
    std::memcpy(buffer, Buffer.data() + Begin, count);
    GivenCrc = UpdateCrc32(GivenCrc, Buffer.data() + Begin, count);
    if (Undo) {
        Undo->Take(Buffer.data() + Begin, count);
    }
    Begin += count;
    return count;
}

OriginalReader FilteredBytesReader(OriginalReader input, std::uint64_t inputSize,
                                   std::vector<BranchEncoder> resumes) {
    if (!input || resumes.empty()) {
        return {};
    }
    return [input = std::move(input), inputSize, resumes = std::move(resumes)](
               std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        // Compared by subtraction, as offset + size could overflow.
        if (offset > inputSize || size > inputSize - offset) {
            return false;
        }
        // Finds the first point past offset; the one before it is the start. With points at 0 and
        // 1048572, offset 1048575 starts from the second.
        const auto after = std::upper_bound(
            resumes.begin(), resumes.end(), offset,
            [](std::uint64_t at, const BranchEncoder& point) { return at < point.Position(); });
        if (after == resumes.begin()) {
            return false;
        }
        // Each call works on its own copy and its own block, leaving the saved points unchanged.
        BranchEncoder encoder = *std::prev(after);
        ScratchBuffer<std::uint8_t> block(BlockSize);
        std::uint64_t at = encoder.Position(); // of block[0]
        std::size_t held = 0;
        const std::uint64_t end = offset + size;
        while (at < end) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(block.size() - held, inputSize - at - held));
            if (!input(at + held, block.data() + held, count)) {
                return false;
            }
            held += count;
            const bool last = at + held == inputSize;
            const std::size_t final = last ? held : encoder.Convert(block.data(), held);
            // At the input's end every held byte is final, as in Read. Convert still runs for its
            // changes in place, but its count, which can leave out the last few bytes, is not
            // used.
            if (last) {
                encoder.Convert(block.data(), held);
            }
            // Copies what the block's final bytes hold of [offset, end).
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + final, end);
            // A block may lie wholly before offset. With at 1000, final 20 and a request for 1010
            // to 1030, this copies 10 bytes to the front of buffer.
            if (from < to) {
                std::memcpy(buffer + (from - offset), block.data() + (from - at),
                            static_cast<std::size_t>(to - from));
            }
            std::memmove(block.data(), block.data() + final, held - final);
            held -= final;
            at += final;
            if (last) {
                break;
            }
        }
        return true;
    };
}
