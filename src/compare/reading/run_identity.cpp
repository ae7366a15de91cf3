#include "compare/reading/run_identity.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare/reading/run_record.h"

namespace {

std::uint64_t Rotated(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

std::uint64_t LittleEndian64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];  // one load, where compilers see it
  return value;
}

// SipHash-2-4, fed piece by piece: a run's figures go in as they are held, with no text built.
struct SipHasher {
  std::uint64_t V0, V1, V2, V3;
  unsigned char Pending[8] = {};
  std::size_t PendingBytes = 0;
  std::uint64_t Total = 0;

  explicit SipHasher(const std::array<std::uint8_t, 16>& key) {
    const std::uint64_t k0 = LittleEndian64(key.data());
    const std::uint64_t k1 = LittleEndian64(key.data() + 8);
    V0 = k0 ^ 0x736f6d6570736575ULL;
    V1 = k1 ^ 0x646f72616e646f83ULL;  // 0x...6f6d ^ 0xee: the 128-bit variant
    V2 = k0 ^ 0x6c7967656e657261ULL;
    V3 = k1 ^ 0x7465646279746573ULL;
  }
  void Round() {
    V0 += V1;
    V1 = Rotated(V1, 13);
    V1 ^= V0;
    V0 = Rotated(V0, 32);
    V2 += V3;
    V3 = Rotated(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = Rotated(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = Rotated(V1, 17);
    V1 ^= V2;
    V2 = Rotated(V2, 32);
  }
  void Block(std::uint64_t word) {
    V3 ^= word;
    Round();
    Round();
    V0 ^= word;
  }
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    Total += size;
    while (size > 0 && PendingBytes > 0) {
      Pending[PendingBytes++] = *bytes++;
      --size;
      if (PendingBytes == 8) {
        Block(LittleEndian64(Pending));
        PendingBytes = 0;
      }
    }
    for (; size >= 8; size -= 8, bytes += 8) Block(LittleEndian64(bytes));
    for (; size > 0; --size) Pending[PendingBytes++] = *bytes++;
  }
  std::array<std::uint8_t, 16> Finish() {
    std::uint64_t last = Total << 56;
    for (std::size_t i = 0; i < PendingBytes; ++i) last |= static_cast<std::uint64_t>(Pending[i]) << (8 * i);
    Block(last);
    std::array<std::uint8_t, 16> out{};
    V2 ^= 0xee;
    for (int i = 0; i < 4; ++i) Round();
    const std::uint64_t first = V0 ^ V1 ^ V2 ^ V3;
    V1 ^= 0xdd;
    for (int i = 0; i < 4; ++i) Round();
    const std::uint64_t second = V0 ^ V1 ^ V2 ^ V3;
    for (std::size_t i = 0; i < 8; ++i) {
      out[i] = static_cast<std::uint8_t>(first >> (8 * i));
      out[8 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    return out;
  }

  // One whole 64-bit word, never through the byte-by-byte path.
  void Number(std::uint64_t value) {
    Total += 8;
    Block(value);
  }
};

// A run's words gathered a few hundred at a time, then fed to two SipHash states in turn, each with a key
// of its own: a state's rounds are one chain of dependent steps, and the processor runs the two chains
// side by side, in about the time of one. The identity is the two results XORed; a word changed anywhere
// changes what one state is fed.
struct IdentityHasher {
  SipHasher Even;
  SipHasher Odd;
  std::array<std::uint64_t, 256> Gathered{};  // an even number: a word's state follows from its place
  std::size_t Count = 0;

  IdentityHasher(const std::array<std::uint8_t, 16>& even, const std::array<std::uint8_t, 16>& odd)
      : Even(even), Odd(odd) {}
  void Word(std::uint64_t value) {
    Gathered[Count++] = value;
    if (Count == Gathered.size()) Feed();
  }
  void Feed() {
    std::size_t at = 0;
    for (; at + 2 <= Count; at += 2) {
      Even.Number(Gathered[at]);
      Odd.Number(Gathered[at + 1]);
    }
    if (at < Count) Even.Number(Gathered[at]);  // the last word of all
    Count = 0;
  }
  std::array<std::uint8_t, 16> Finish() {
    Feed();
    std::array<std::uint8_t, 16> result = Even.Finish();
    const std::array<std::uint8_t, 16> other = Odd.Finish();
    for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= other[i];
    return result;
  }

  // Each piece as whole 64-bit words, with its length or its presence, so that no two different runs
  // feed the same words.
  void Number(std::uint64_t value) { Word(value); }
  void Number(std::int64_t value) { Word(static_cast<std::uint64_t>(value)); }
  void Number(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Word(bits);
  }
  void Flag(bool value) { Word(value ? 1U : 0U); }
  void Text(std::string_view text) {
    Word(text.size());
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8)
      Word(LittleEndian64(reinterpret_cast<const unsigned char*>(text.data() + at)));
    if (at == text.size()) return;
    unsigned char last[8] = {};
    std::memcpy(last, text.data() + at, text.size() - at);
    Word(LittleEndian64(last));
  }
  template <typename T>
  void Optional(const std::optional<T>& value) {
    Flag(value.has_value());
    if (value) Piece(*value);
  }
  void Piece(const std::string& text) { Text(text); }
  void Piece(double value) { Number(value); }
  // A list of times, one word each: a missing time as a NaN, which no time read is (the reader takes
  // only times of at least 0), so that a missing one and any figure stay apart.
  void Seconds(const std::vector<std::optional<double>>& list) {
    constexpr std::uint64_t kMissing = 0x7ff8dead0000beefULL;
    Word(list.size());
    // As many as fit before the next feed, in a loop with no other test (most words are times).
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t fit = std::min(list.size() - at, Gathered.size() - Count);
      for (std::size_t i = 0; i < fit; ++i) {
        const std::optional<double>& seconds = list[at + i];
        std::uint64_t bits = kMissing;
        if (seconds) std::memcpy(&bits, &*seconds, sizeof(bits));
        Gathered[Count + i] = bits;
      }
      at += fit;
      Count += fit;
      if (Count == Gathered.size()) Feed();
    }
  }
};

// Drawn once per process, one for each state: identities are compared within one process, never stored.
const std::array<std::uint8_t, 16>& ProcessKey(std::size_t which) {
  static const std::array<std::array<std::uint8_t, 16>, 2> keys = [] {
    std::array<std::array<std::uint8_t, 16>, 2> drawn{};
    std::random_device source;
    for (std::array<std::uint8_t, 16>& key : drawn) {
      for (std::size_t i = 0; i < key.size(); i += 4) {
        const std::uint32_t bits = source();
        for (std::size_t j = 0; j < 4; ++j) key[i + j] = static_cast<std::uint8_t>(bits >> (8 * j));
      }
    }
    return drawn;
  }();
  return keys[which];
}

}  // namespace

std::array<std::uint8_t, 16> SipHash128(const std::array<std::uint8_t, 16>& key, std::string_view bytes) {
  SipHasher hasher(key);
  hasher.Add(bytes.data(), bytes.size());
  return hasher.Finish();
}

RunIdentity IdentityOf(const RunRecord& run) {
  IdentityHasher h(ProcessKey(0), ProcessKey(1));
  h.Number(static_cast<std::int64_t>(run.FormatVersion));
  h.Text(run.ProgramVersion);
  h.Number(static_cast<std::uint64_t>(run.Arguments.size()));
  for (const std::string& argument : run.Arguments) h.Text(argument);
  h.Text(run.Start);
  h.Number(run.WallSeconds);
  h.Optional(run.GuardWaitSeconds);
  h.Text(run.Volume);
  h.Flag(run.VolumeReadable);
  h.Number(run.Cycles);
  h.Flag(run.DetectionMode);
  h.Optional(run.ScaleFactor);
  h.Number(run.DurationSeconds);
  h.Number(run.SettleWaitMs);
  h.Flag(run.Sampling);
  h.Flag(run.ReportAllAgents);
  h.Flag(run.LowPriority);
  h.Text(run.WindowsVersion);
  h.Optional(run.ProcessorModel);
  h.Number(run.LogicalProcessors);
  h.Number(run.TimerFrequency);
  h.Optional(run.EmulationLayer);
  h.Number(static_cast<std::uint64_t>(run.Metrics.size()));
  for (const MetricRecord& metric : run.Metrics) {
    h.Text(metric.Name);
    h.Number(metric.IterationsPerCycle);
    h.Seconds(metric.CycleSeconds);
    h.Seconds(metric.OwnUserSeconds);
    h.Seconds(metric.OwnKernelSeconds);
    h.Number(static_cast<std::uint64_t>(metric.Agents.size()));
    for (const MetricAgentRecord& agent : metric.Agents) {
      // Two 32-bit figures to a word.
      h.Number(static_cast<std::uint64_t>(agent.ProcessId) << 32 |
               static_cast<std::uint32_t>(agent.BusyCycles));
      h.Number(static_cast<std::uint64_t>(static_cast<std::uint32_t>(agent.CorrelatedCycles)));
      h.Number(agent.WeightSeconds);
    }
  }
  h.Number(static_cast<std::uint64_t>(run.Agents.size()));
  for (const AgentRecord& agent : run.Agents) {
    h.Number(static_cast<std::uint64_t>(agent.ProcessId));
    h.Optional(agent.StartTime);
    h.Optional(agent.Image);
    h.Optional(agent.FileVersion);
    h.Text(agent.Identity);
    h.Optional(agent.OwnerKind);
    h.Flag(agent.ThisProgram);
    h.Flag(agent.InTabularReport);
    h.Number(agent.WeightSeconds);
  }
  h.Number(static_cast<std::uint64_t>(run.Warnings.size()));
  for (const WarningRecord& warning : run.Warnings) {
    h.Text(warning.Code);
    h.Text(warning.Message);
  }
  const std::array<std::uint8_t, 16> bytes = h.Finish();
  RunIdentity identity;
  for (std::size_t i = 8; i-- > 0;) {
    identity.High = (identity.High << 8) | bytes[i];
    identity.Low = (identity.Low << 8) | bytes[8 + i];
  }
  return identity;
}
