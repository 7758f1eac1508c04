#pragma once

#include "PpmdRangeCoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The PPMd variant H model as 7z stores it (coder 03 04 01): a tree of
// contexts of up to `order` symbols kept in one block of model memory, with
// secondary escape estimation, restarted from scratch whenever that memory
// is full. Encoder and decoder hold the same model and update it the same
// way, symbol by symbol, so the model alone decides the code.
constexpr unsigned PpmdMinOrder = 2;
constexpr unsigned PpmdMaxOrder = 64;
constexpr std::uint32_t PpmdMinMemory = 1u << 11;
constexpr std::uint32_t PpmdMaxMemory = 0xFFFFFFFFu - 12 * 3;

class PpmdModel {
public:
    // Takes the model memory in one allocation; throws std::bad_alloc when
    // there is not enough. The order and memory must lie within the limits.
    PpmdModel(unsigned order, std::uint32_t memorySize);
    ~PpmdModel();
    PpmdModel(const PpmdModel&) = delete;
    PpmdModel& operator=(const PpmdModel&) = delete;

    void Encode(const std::uint8_t* data, std::size_t size, PpmdRangeEncoder& coder);
    // Fills out with size symbols; false as soon as the code cannot have
    // come from the encoder (out is then partly written).
    bool Decode(std::uint8_t* out, std::size_t size, PpmdRangeDecoder& coder);
    // Back to the state of a new model of the same order and memory, in the
    // memory it already has: what it coded before leaves no trace.
    void StartOver();

private:
    class Tree;
    std::unique_ptr<Tree> Model;
};
