// The portable batch level: one straight-line table transform per block.
#include "aes/AesInternal.h"

namespace fe::detail {
namespace {

// Block is a template argument rather than a run-time pointer, so each instantiation calls its
// transform directly and the compiler can inline it.
template <class TSchedule, void (*Block)(const std::uint8_t*, const TSchedule&, std::uint8_t*)>
void Run(const TSchedule& S, const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks) {
    for (std::size_t I = 0; I < Blocks; ++I)
        Block(In + 16 * I, S, Out + 16 * I);
}

} // namespace

void TablesEncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule128, TableEncryptBlock128>(S, In, Out, Blocks);
}
void TablesEncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule192, TableEncryptBlock192>(S, In, Out, Blocks);
}
void TablesEncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule256, TableEncryptBlock256>(S, In, Out, Blocks);
}
// The decrypting transforms walk the round keys from last to first, so S must come from the
// decryption key expansion, not the encryption one.
void TablesDecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule128, TableDecryptBlock128>(S, In, Out, Blocks);
}
void TablesDecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule192, TableDecryptBlock192>(S, In, Out, Blocks);
}
void TablesDecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                         std::size_t Blocks) {
    Run<TAesSchedule256, TableDecryptBlock256>(S, In, Out, Blocks);
}

} // namespace fe::detail
