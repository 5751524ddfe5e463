// The memory and the loop of one conversion, had before the output is
// created and run after. Each host converts by one of two strategies, which
// the build names (MORVANE_CONVERSION, from the host's list in
// cmake/hosts.cmake):
// - two_buffers.hpp: the input's buffer and the output's, with the streams
//   and the line-end filter between them (filter_line_ends.hpp);
// - in_place.hpp: one buffer in which the input is read and converted in
//   place (filter_in_place.hpp), for DOS, whose file calls cost the same
//   whatever their size, so that fewer, larger calls are faster.
// Each is a class Conversion in a namespace of the strategy's name, with
// this one interface:
//
//   // Takes the memory for an input of input_size bytes, or of unknown size.
//   explicit Conversion(std::optional<std::uint64_t> input_size);
//   // False if there was not enough memory: then nothing may be converted.
//   bool has_memory() const;
//   // Converts input into output, closes input, and writes out the rest of
//   // the conversion. Returns what ended it; write_failed too if the rest
//   // could not be written.
//   FilterEnd run(File& input, File& output);
#pragma once

#include MORVANE_CONVERSION_HEADER

namespace morvane {

using Conversion = MORVANE_CONVERSION::Conversion;

}  // namespace morvane
