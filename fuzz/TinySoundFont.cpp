/*
 * Builds a whole RIFF sound font in memory. Helpers append little-endian numbers and padded names
 * to byte vectors; the record tables are filled first, then wrapped into chunks, lists and the
 * outer RIFF. The tables point into each other by index, so adding a record means raising the
 * indices that follow, terminal records included.
 */
#include "TinySoundFont.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

void le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void name(Bytes& b, const char* text, std::size_t size) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < size; ++i) b.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
}
// The size field counts the body alone, not the zero byte that evens out an odd one: 5 body bytes
// give size 5 and 14 bytes in all.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes c(id, id + 4);
    le32(c, static_cast<uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) c.push_back(0);
    return c;
}
Bytes list(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}

}  // namespace

std::vector<uint8_t> TinySoundFont() {
    constexpr unsigned kSamples = 64;
    // Each modulator table is just its all-zero terminal record of 10 bytes.
    Bytes ifil, smpl, phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
    le16(ifil, 2);
    le16(ifil, 1);
    for (unsigned i = 0; i < kSamples + 46; ++i)  // 46 zero samples must follow each sample
        le16(smpl, i < kSamples ? static_cast<unsigned>(static_cast<int16_t>(
                                      std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * i / kSamples))))
                                : 0u);
    // Presets: "tiny" (bank 0, program 0, bag 0) and the terminal record.
    name(phdr, "tiny", 20), le16(phdr, 0), le16(phdr, 0), le16(phdr, 0), le32(phdr, 0), le32(phdr, 0), le32(phdr, 0);
    name(phdr, "EOP", 20), le16(phdr, 0), le16(phdr, 0), le16(phdr, 1), le32(phdr, 0), le32(phdr, 0), le32(phdr, 0);
    // A bag names its first generator and modulator and ends where the next bag begins: generators
    // 0 up to 1 leave bag 0 only the instrument link.
    le16(pbag, 0), le16(pbag, 0), le16(pbag, 1), le16(pbag, 0);
    le16(pgen, 41), le16(pgen, 0);  // instrument 0
    le16(pgen, 0), le16(pgen, 0);
    name(inst, "sine", 20), le16(inst, 0);
    name(inst, "EOI", 20), le16(inst, 1);
    // Here the bag spans generators 0 up to 2, the loop mode and the sample.
    le16(ibag, 0), le16(ibag, 0), le16(ibag, 2), le16(ibag, 0);
    le16(igen, 54), le16(igen, 1);  // loop continuously
    le16(igen, 53), le16(igen, 0);  // sample 0 (last, as it must be)
    le16(igen, 0), le16(igen, 0);
    // The sample: its start, end, loop, rate, root key 69 (A4: 64 samples at
    // 44100 Hz make 689 Hz, near enough), mono.
    name(shdr, "sine", 20), le32(shdr, 0), le32(shdr, kSamples), le32(shdr, 0), le32(shdr, kSamples), le32(shdr, 44100);
    shdr.push_back(69), shdr.push_back(0), le16(shdr, 0), le16(shdr, 1);
    name(shdr, "EOS", 20);
    // With the 20-byte name, 26 zeros make 46 bytes, the length of the record before.
    shdr.resize(shdr.size() + 26, 0);

    const Bytes info = list("INFO", {chunk("ifil", ifil), chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0}),
                                     chunk("INAM", Bytes{'t', 'i', 'n', 'y', 0, 0})});
    const Bytes sdta = list("sdta", {chunk("smpl", smpl)});
    const Bytes pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                                     chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                                     chunk("shdr", shdr)});
    // The form type counts towards the RIFF size, and the lists must follow in this order.
    Bytes body = {'s', 'f', 'b', 'k'};
    for (const Bytes* part : {&info, &sdta, &pdta}) body.insert(body.end(), part->begin(), part->end());
    return chunk("RIFF", body);
}
