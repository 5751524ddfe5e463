// The block conversion alone, in memory: every kernel on each kind of input,
// beside memcpy of the same buffer. Both walk a 64 MiB input in pieces of
// 256 KiB and write each piece to the start of the same output buffer, so the
// output stays in cache as the command's output buffer does between stores.
// The GB/s column counts input bytes.
//
// The runs named KERNEL/KIND/block convert as the command does: each 1 MiB
// of the input is first copied, untimed, into one block, as a read puts it in
// the command's buffer, and converted from there, in cache. The text is new
// to every call, so no branch learns it, as it would a block converted over
// and over.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert_block/convert_block.hpp"
#include "text_generator.hpp"

namespace {

using morvane::bench::TextKind;

constexpr std::size_t input_size = std::size_t{64} << 20;
constexpr std::size_t piece_size = std::size_t{256} << 10;
constexpr std::size_t block_size = std::size_t{1} << 20;

const std::vector<unsigned char>& input_of(TextKind kind) {
    static std::map<TextKind, std::vector<unsigned char>> inputs;
    auto [it, added] = inputs.try_emplace(kind);
    if (added) {
        it->second.resize(input_size);
        morvane::bench::TextGenerator(kind, 1).fill(reinterpret_cast<char*>(it->second.data()), input_size);
    }
    return it->second;
}

template <class Step>
void run_blocks(benchmark::State& state, TextKind kind, Step step) {
    const std::vector<unsigned char>& input = input_of(kind);
    std::vector<unsigned char> out(morvane::converted_room(piece_size));
    for (auto _ : state) {
        for (std::size_t at = 0; at < input.size(); at += piece_size) {
            const std::size_t size = std::min(piece_size, input.size() - at);
            step(std::span(input).subspan(at, size), out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double bytes = static_cast<double>(input.size()) * static_cast<double>(state.iterations());
    state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

void run_cached_blocks(benchmark::State& state, TextKind kind, morvane::ConvertBlock convert) {
    const std::vector<unsigned char>& input = input_of(kind);
    std::vector<unsigned char> block(block_size);
    std::vector<unsigned char> out(morvane::converted_room(block_size));
    for (auto _ : state) {
        for (std::size_t at = 0; at + block_size <= input.size(); at += block_size) {
            state.PauseTiming();
            std::memcpy(block.data(), input.data() + at, block_size);
            state.ResumeTiming();
            benchmark::DoNotOptimize(convert(block, out.data()));
        }
        benchmark::ClobberMemory();
    }
    const double bytes = static_cast<double>(input.size()) * static_cast<double>(state.iterations());
    state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

void register_all() {
    for (const TextKind kind : morvane::bench::all_text_kinds) {
        const std::string kind_name = morvane::bench::text_kind_name(kind);
        benchmark::RegisterBenchmark(("memcpy/" + kind_name).c_str(), [kind](benchmark::State& state) {
            run_blocks(state, kind, [](std::span<const unsigned char> block, unsigned char* out) {
                std::memcpy(out, block.data(), block.size());
            });
        })->Unit(benchmark::kMillisecond);
        for (const morvane::ConvertBlockKernel& kernel : morvane::runnable_kernels()) {
            const auto convert = kernel.convert;
            benchmark::RegisterBenchmark((std::string(kernel.name) + "/" + kind_name).c_str(),
                                         [kind, convert](benchmark::State& state) {
                                             run_blocks(state, kind, [convert](auto block, unsigned char* out) {
                                                 benchmark::DoNotOptimize(convert(block, out));
                                             });
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const TextKind kind : morvane::bench::all_text_kinds) {
        const std::string kind_name = morvane::bench::text_kind_name(kind);
        for (const morvane::ConvertBlockKernel& kernel : morvane::runnable_kernels()) {
            const auto convert = kernel.convert;
            benchmark::RegisterBenchmark((std::string(kernel.name) + "/" + kind_name + "/block").c_str(),
                                         [kind, convert](benchmark::State& state) {
                                             run_cached_blocks(state, kind, convert);
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
