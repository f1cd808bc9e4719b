// AES-ECB throughput of every batch level this CPU supports, next to OpenSSL's EVP AES-ECB in
// the same process, for 128-, 192- and 256-bit keys, both directions, 16 KiB and 1 MiB
// buffers. After the run a summary prints each level's speed as a multiple of OpenSSL's.
//
// OpenSSL reads OPENSSL_ia32cap once when libcrypto starts; with AES-NI and SSSE3 masked off
// it falls back to its table code. aes_ratios.sh runs this program both ways.
#include "aes/AesBatch.h"
#include "aes/AesEngine.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace fe;

// The seed is fixed, so each call yields the same sequence and a shorter result is a prefix of a
// longer one. Both benchmark functions therefore see the same key and input for a given size.
std::vector<std::uint8_t> RandomBytes(std::size_t Count) {
    std::mt19937 Rng(12345);
    std::vector<std::uint8_t> Bytes(Count);
    for (auto& B : Bytes)
        B = static_cast<std::uint8_t>(Rng());
    return Bytes;
}

// Times one level in one direction. Both expanders are passed in because decryption has a key
// expansion of its own; only the one for the chosen direction is called, outside the timed loop.
template <class TSchedule, class TRaw>
void BenchOurs(benchmark::State& State, TAesLevel Level, bool Encrypt, std::size_t Bytes,
               void (*ExpandEnc)(const TRaw&, TSchedule&),
               void (*ExpandDec)(const TRaw&, TSchedule&)) {
    // The cap is process-wide and only lowers the level: one above the detected level would run
    // the detected code under the wrong name, and RegisterAll registers no such level. Setting it
    // here also replaces a cap taken from FE_AES_LEVEL.
    AesSetLevelCap(Level);
    TRaw Key{};
    const auto KeyBytes = RandomBytes(Key.size());
    std::copy(KeyBytes.begin(), KeyBytes.end(), Key.begin());
    TSchedule Schedule{};
    (Encrypt ? ExpandEnc : ExpandDec)(Key, Schedule);
    const std::vector<std::uint8_t> In = RandomBytes(Bytes);
    std::vector<std::uint8_t> Out(Bytes);
    for (auto _ : State) {
        if (Encrypt)
            AesEncryptBlocks(Schedule, In.data(), Out.data(), Bytes / 16);
        else
            AesDecryptBlocks(Schedule, In.data(), Out.data(), Bytes / 16);
        // Out is never read back; without these two calls the compiler could treat the stores as
        // dead and drop work from the loop.
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes));
    AesSetLevelCap(TAesLevel::Vaes512);
}

void BenchOpenSsl(benchmark::State& State, int KeyBits, bool Encrypt, std::size_t Bytes) {
    const EVP_CIPHER* Cipher = KeyBits == 128   ? EVP_aes_128_ecb()
                               : KeyBits == 192 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    const auto Key = RandomBytes(static_cast<std::size_t>(KeyBits / 8));
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(Ctx, Cipher, nullptr, Key.data(), nullptr, Encrypt ? 1 : 0);
    // With padding on, decryption would hold back the last block until a final call. With it off,
    // each update writes all the whole blocks it is given, so the loop needs no final call.
    EVP_CIPHER_CTX_set_padding(Ctx, 0);
    const std::vector<std::uint8_t> In = RandomBytes(Bytes);
    std::vector<std::uint8_t> Out(Bytes + 16);
    for (auto _ : State) {
        int Len = 0;
        if (EVP_CipherUpdate(Ctx, Out.data(), &Len, In.data(), static_cast<int>(Bytes)) != 1) {
            // SkipWithError marks the run as failed but does not leave the loop; the break does
            // that, and the context is still freed below.
            State.SkipWithError("EVP_CipherUpdate failed");
            break;
        }
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes));
    EVP_CIPHER_CTX_free(Ctx);
}

// Each size must be a multiple of 16, as BenchOurs transforms Bytes / 16 blocks yet counts all
// Bytes, and must fit the int that EVP_CipherUpdate takes.
const std::size_t Sizes[] = {16 * 1024, 1024 * 1024};

// The name doubles as a lookup key: RegisterAll registers under it and PrintSummary searches for
// it. AES-128 encryption of 16 KiB with AES-NI gives ECB/enc/128/aesni/16384.
std::string Name(int KeyBits, bool Encrypt, const std::string& Impl, std::size_t Bytes) {
    return "ECB/" + std::string(Encrypt ? "enc" : "dec") + "/" + std::to_string(KeyBits) + "/" +
           Impl + "/" + std::to_string(Bytes);
}

void RegisterAll(const std::string& OpenSslName) {
    const int Top = static_cast<int>(AesDetectedLevel());
    for (int KeyBits : {128, 192, 256})
        for (bool Encrypt : {true, false})
            for (std::size_t Bytes : Sizes) {
                // The enum values run from 0 without gaps, so with Top = 1 this registers tables
                // and aesni.
                for (int L = 0; L <= Top; ++L) {
                    const auto Level = static_cast<TAesLevel>(L);
                    const std::string N = Name(KeyBits, Encrypt, AesLevelName(Level), Bytes);
                    if (KeyBits == 128)
                        benchmark::RegisterBenchmark(
                            N.c_str(), BenchOurs<TAesSchedule128, TAesRawKey128>, Level, Encrypt,
                            Bytes, AesExpandEncKey128, AesExpandDecKey128);
                    else if (KeyBits == 192)
                        benchmark::RegisterBenchmark(
                            N.c_str(), BenchOurs<TAesSchedule192, TAesRawKey192>, Level, Encrypt,
                            Bytes, AesExpandEncKey192, AesExpandDecKey192);
                    else
                        benchmark::RegisterBenchmark(
                            N.c_str(), BenchOurs<TAesSchedule256, TAesRawKey256>, Level, Encrypt,
                            Bytes, AesExpandEncKey256, AesExpandDecKey256);
                }
                benchmark::RegisterBenchmark(Name(KeyBits, Encrypt, OpenSslName, Bytes).c_str(),
                                             BenchOpenSsl, KeyBits, Encrypt, Bytes);
            }
}

// Collects bytes/s per benchmark name while the console reporter prints as usual.
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Rates;

    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            const auto It = R.counters.find("bytes_per_second");
            // Aggregates such as mean and median, which appear with repetitions, are left out. The
            // repetitions themselves share one name, so the last one's rate stays.
            if (!R.error_occurred && It != R.counters.end() && R.run_type == Run::RT_Iteration)
                Rates[R.benchmark_name()] = It->second.value;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

void PrintSummary(const std::map<std::string, double>& Rates, const std::string& OpenSslName) {
    std::printf("\nSummary: GB/s and ratio to %s (same key size, direction, buffer)\n",
                OpenSslName.c_str());
    for (int KeyBits : {128, 192, 256})
        for (bool Encrypt : {true, false})
            for (std::size_t Bytes : Sizes) {
                const auto Ref = Rates.find(Name(KeyBits, Encrypt, OpenSslName, Bytes));
                // A filter on the command line can leave the OpenSSL run out. Without a positive
                // reference there is nothing to divide by, so the whole group is dropped, our
                // levels included.
                if (Ref == Rates.end() || Ref->second <= 0)
                    continue;
                std::printf("AES-%d %s %7zu B  %-16s %6.2f GB/s\n", KeyBits,
                            Encrypt ? "enc" : "dec", Bytes, OpenSslName.c_str(), Ref->second / 1e9);
                // Goes over all levels, not just the detected ones; those not measured are simply
                // absent from Rates. 12 GB/s against a reference of 4 GB/s prints 3.00x.
                for (int L = 0; L <= static_cast<int>(TAesLevel::Vaes512); ++L) {
                    const char* Level = AesLevelName(static_cast<TAesLevel>(L));
                    const auto Ours = Rates.find(Name(KeyBits, Encrypt, Level, Bytes));
                    if (Ours != Rates.end())
                        std::printf("AES-%d %s %7zu B  %-16s %6.2f GB/s  %5.2fx\n", KeyBits,
                                    Encrypt ? "enc" : "dec", Bytes, Level, Ours->second / 1e9,
                                    Ours->second / Ref->second);
                }
            }
}

} // namespace

int main(int argc, char** argv) {
    // OpenSSL with its CPU capabilities masked runs its table code: name it so.
    const std::string OpenSslName =
        std::getenv("OPENSSL_ia32cap") != nullptr ? "openssl-capped" : "openssl";
    // RegisterAll and PrintSummary must get the same name, or no reference would be found and the
    // summary would stay empty.
    RegisterAll(OpenSslName);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TCollectingReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    PrintSummary(Reporter.Rates, OpenSslName);
    benchmark::Shutdown();
    return 0;
}
