// The analyzer's shared records: one stored packet of the card's demodulator, the store's capacity and the
// mode codes (0 Mixed, 1 QPSK, 2 16QAM, 3 64QAM, 4 32QAM).
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kDemodStoreCapacity = 600;
inline constexpr int kDemodMaxSymbols = 512;
inline constexpr int kDemodMaxFft = 512;
inline constexpr int kDemodMaxEq = 64;

enum EDemodMode : int
{
    DEMOD_MIXED = 0,
    DEMOD_QPSK = 1,
    DEMOD_16QAM = 2,
    DEMOD_64QAM = 3,
    DEMOD_32QAM = 4,
};

// Status 2: the carrier level was over the range; such packets are never stored.
inline constexpr std::int16_t kDemodStatusOverrange = 2;

struct DemodPacket
{
    std::uint32_t sequenceNumber = 0;
    std::uint32_t timeStamp = 0; // seconds since 1970, UTC
    std::int16_t status = 0;
    std::int16_t carrierLevel = 0; // hundredths of a dB, in the document's level units once stored
    std::int16_t carrierOffset = 0;
    std::int16_t symbolOffset = 0;
    std::int16_t mer = 0; // hundredths of a dB
    std::int32_t mode = 0;
    std::uint32_t macAddressLow = 0;
    std::uint32_t macAddressHigh = 0;
    std::uint16_t symbolCount = 0;
    std::int16_t erredSymbolCount = 0;
    std::array<std::int16_t, kDemodMaxSymbols> i{};
    std::array<std::int16_t, kDemodMaxSymbols> q{};
    std::uint32_t fftStartFrequency = 0;
    std::uint32_t fftStepFrequency = 0;
    std::uint16_t fftPointCount = 0;
    std::array<std::int32_t, kDemodMaxFft> fft{};
    std::uint16_t eqPointCount = 0;
    std::array<std::int32_t, kDemodMaxEq> eq{};
};

// Trigger modes and states of the MER trigger.
enum EMerTriggerMode : int
{
    MER_TRIGGER_OFF = 0,
    MER_TRIGGER_FILTER = 1,
    MER_TRIGGER_STOP = 2,
};
enum EMerTriggerState : int
{
    MER_STATE_OFF = -1,
    MER_STATE_ARMED = 0,
    MER_STATE_TRIGGERED = 1,
    MER_STATE_STOPPED = 2,
};
inline constexpr int kMerStopCountdown = 300;
