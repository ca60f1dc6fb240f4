#include "wave/WaveImport.h"

#include <algorithm>
#include <cstring>

#include "files/OpenFile.h"
#include "wave/Conversion.h"

EArchiveError ImportingError(std::string_view reason) {
  return EArchiveError("Importing error: " + std::string(reason));
}

namespace {

// Runs a call of the target; its failure becomes "Importing error: REASON",
// but for a failed write of a new data file, which ends the whole edit.
template <typename TCall>
auto Importing(TCall call) {
  try {
    return call();
  } catch (const EDataFileWriteError&) {
    throw;
  } catch (const EArchiveError& error) {
    throw ImportingError(error.what());
  }
}

// A record being appended to the target, dropped again unless it ends.
class TRecordInProgress {
 public:
  TRecordInProgress(IRecordAppender& target, const TSoundNameField& name, int64_t sampleBytes) : target_(target) {
    Importing([&] { target_.BeginRecord(name, sampleBytes); });
  }
  ~TRecordInProgress() {
    if (!ended_) target_.DropRecord();
  }
  TRecordInProgress(const TRecordInProgress&) = delete;
  TRecordInProgress& operator=(const TRecordInProgress&) = delete;

  void Append(const uint8_t* bytes, size_t n) { Importing([&] { target_.AppendSamples(bytes, n); }); }
  TIndexEntry End(int id) {
    const TIndexEntry entry = Importing([&] { return target_.EndRecord(id); });
    ended_ = true;
    return entry;
  }

 private:
  IRecordAppender& target_;
  bool ended_ = false;
};

// Reads `size` bytes of the file from `start` on, a block at a time, into
// take(bytes, n); "Stream read error" when the file turns out shorter (it
// shrank while it was read).
template <typename TTake>
void ReadBlocks(const TSoundBytes& file, int64_t start, int64_t size, TTake take) {
  const auto blockSize = static_cast<size_t>(std::min<int64_t>(size, TSoundBytes::WindowSize));
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(blockSize, 1));
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(size - done, TSoundBytes::WindowSize));
    if (file.ReadAt(start + done, block.get(), n) != n) throw EArchiveError(StreamReadErrorText);
    done += static_cast<int64_t>(n);
    take(block.get(), n, start + done);
  }
}

// Compares bytes given in order with a record's samples, read from the
// archive a buffer at a time.
class TRecordComparison {
 public:
  TRecordComparison(const TRecordSource& archive, const TIndexEntry& entry)
      : archive_(archive),
        at_(int64_t{entry.Offset} + SoundNameSize),
        end_(int64_t{entry.Offset} + entry.Length),
        buffer_(std::make_unique_for_overwrite<uint8_t[]>(BufferSize)) {}

  void Take(const uint8_t* bytes, size_t n) {
    while (same_ && n > 0) {
      const size_t k = std::min(n, BufferSize);
      same_ = at_ + static_cast<int64_t>(k) <= end_ && archive_.ReadData(at_, buffer_.get(), k) == k &&
              std::memcmp(bytes, buffer_.get(), k) == 0;
      at_ += static_cast<int64_t>(k);
      bytes += k;
      n -= k;
    }
  }
  bool StillSame() const { return same_; }
  bool Whole() const { return same_ && at_ == end_; }

 private:
  static constexpr size_t BufferSize = size_t{64} << 10;  // small enough to stay in the cache
  const TRecordSource& archive_;
  int64_t at_;
  int64_t end_;
  std::unique_ptr<uint8_t[]> buffer_;
  bool same_ = true;
};

}  // namespace

TSoundImport::TSoundImport(const std::string& path, const TImportRule& rule,
                           std::initializer_list<const TOpenFile*> held)
    : file_(std::make_unique<TOpenFile>(path)), path_(path) {
  // Told apart by the open file's identity, which costs no call of its own.
  if (std::none_of(held.begin(), held.end(), [&](const TOpenFile* own) { return file_->IsSameFile(*own); })) {
    file_->Lock(TLockKind::Shared, {});
  }
  bytes_ = std::make_unique<TSoundBytes>(*file_);
  CheckForm(rule);
}

TSoundImport::TSoundImport(const TByteImage& image, const std::string& path, const TImportRule& rule)
    : bytes_(std::make_unique<TSoundBytes>(image)), path_(path) {
  CheckForm(rule);
}

TSoundImport::~TSoundImport() = default;

void TSoundImport::CheckForm(const TImportRule& rule) {
  converts_ = rule.Convert && !IsStoredForm(*bytes_);
  if (converts_) {
    TSoundConversion refusedFirst(*bytes_, path_);
    check_.Result = TWaveCheckResult::wcAccepted;
  } else {
    check_ = CheckImportWave(*bytes_, rule.Headers);
  }
}

bool TSoundImport::Matches(const TRecordSource& archive, const TIndexEntry& entry) const {
  if (IsEmptyEntry(entry) || entry.Length < SoundNameSize || !IsRecordInside(entry, archive.DataSize())) return false;
  TRecordComparison record(archive, entry);
  if (converts_) {
    TSoundConversion conversion(*bytes_, path_);
    try {
      conversion.Run([&](const uint8_t* bytes, size_t n) { record.Take(bytes, n); },
                     [&](int64_t, int64_t) { return record.StillSame(); });
    } catch (const EImportStopped&) {
      return false;  // they differ
    }
    return record.Whole();
  }
  const TRiffChunk chunk = FindRiffChunk(*bytes_, "data");
  if (chunk.Start < 0 || chunk.Start + chunk.Size > bytes_->Size() ||
      int64_t{chunk.Size} + SoundNameSize != entry.Length) {
    return false;
  }
  ReadBlocks(*bytes_, chunk.Start, chunk.Size, [&](const uint8_t* bytes, size_t n, int64_t) { record.Take(bytes, n); });
  return record.Whole();
}

TIndexEntry TSoundImport::Into(IRecordAppender& target, int id, const TSoundNameField& name,
                               const TImportProgress& progress) const {
  if (converts_) {
    TSoundConversion conversion(*bytes_, path_);
    TRecordInProgress record(target, name, conversion.SampleBytes());
    conversion.Run([&](const uint8_t* bytes, size_t n) { record.Append(bytes, n); }, progress);
    return record.End(id);
  }
  if (check_.Result != TWaveCheckResult::wcAccepted) throw EArchiveError(WaveCheckMessage(check_.Result));
  if (check_.DataStart + check_.DataSize > bytes_->Size()) throw ImportingError(StreamReadErrorText);
  TRecordInProgress record(target, name, check_.DataSize);
  const int64_t total = bytes_->Size();
  ReadBlocks(*bytes_, check_.DataStart, check_.DataSize, [&](const uint8_t* bytes, size_t n, int64_t at) {
    record.Append(bytes, n);
    if (progress && !progress(at, total)) throw EImportStopped();
  });
  if (progress && !progress(total, total)) throw EImportStopped();
  return record.End(id);
}
