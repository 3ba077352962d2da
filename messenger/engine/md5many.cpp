/*
 * Computes the MD5 digest of many messages into one flat buffer, 16 bytes per message in the input
 * order. Md5Many splits the messages over pool threads and the calling thread, and each part goes
 * to md5ManyHere. On x86-64 with AVX2, md5ManyHere groups messages of equal length and hashes 8 of
 * them at once (16 with AVX-512F), one message per vector lane; whatever is left over goes through
 * QCryptographicHash one by one. The lane code transposes each block so that one register holds
 * the same word of every message, and pads the tails as MD5 requires.
 */
#include "messenger/engine/md5many.h"

#include <QCryptographicHash>
#include <QSemaphore>
#include <QThreadPool>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The lane code needs GCC or Clang target attributes and __builtin_cpu_supports on x86-64;
// elsewhere every digest goes through md5One.
#define PV_MD5_LANES 1
#include <immintrin.h>
#endif

namespace {

// The one-message path; it writes exactly 16 bytes at digest.
void md5One(QByteArrayView message, char *digest)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(message);
    std::memcpy(digest, hash.resultView().data(), 16);
}

#ifdef PV_MD5_LANES

// The last block or two of each of lanes messages of length bytes: the rest
// of the message, its 0x80, zeros and the length in bits. lane[i] moves to
// pad[i]; the padded blocks' length in bytes is returned.
size_t md5PadTails(const unsigned char **lane, int lanes, qsizetype length, unsigned char (*pad)[128])
{
    // Full 64-byte blocks are hashed straight from the message; only the rest is copied. Example
    // length 100: whole 64, rest 36 < 56, tail 64, with 0x80 at byte 36 and the bit length 800 in
    // bytes 56..63. At length 120 the rest of 56 leaves no room for the length, so the tail is
    // 128.
    const size_t whole = size_t(length) / 64 * 64;
    const size_t rest = size_t(length) - whole;
    const size_t tail = rest < 56 ? 64 : 128;
    // The length field is the bit count as a 64-bit little-endian number.
    const quint64 bits = quint64(length) * 8;
    for (int i = 0; i < lanes; ++i) {
        std::memset(pad[i], 0, tail);
        std::memcpy(pad[i], lane[i] + whole, rest);
        pad[i][rest] = 0x80;
        for (int b = 0; b < 8; ++b)
            pad[i][tail - 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
        // Every lane pointer now points at its padded copy, so the caller hashes the tail blocks
        // at offsets 0 and 64 of pad. All lanes must have the same length, because one tail size
        // serves them all.
        lane[i] = pad[i];
    }
    return tail;
}

// Digest words in lanes (words[k][i]: word k of lane i) to lanes 16-byte digests.
void md5StoreDigests(const quint32 *words, int lanes, char *digests)
{
    // words holds word k of lane i at k * lanes + i; each digest is the four state words back to
    // back, copied as bytes on this little-endian target.
    for (int i = 0; i < lanes; ++i) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(digests + 16 * i + 4 * k, &words[k * lanes + i], 4); // little-endian words
    }
}

// Only these functions are built for AVX2, so they may run only after md5lAvailable has said yes.
#define MD5L_TARGET __attribute__((target("avx2")))

MD5L_TARGET inline __m256i md5lRotl(__m256i x, int s)
{
    // AVX2 has no 32-bit rotate, so it is built from two shifts; s is always between 4 and 23, so
    // neither shift is 0 or 32.
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}
MD5L_TARGET inline __m256i md5lF(__m256i b, __m256i c, __m256i d)
{
    // F = (b & c) | (~b & d), written as d ^ (b & (c ^ d)) to save a NOT.
    return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
MD5L_TARGET inline __m256i md5lG(__m256i b, __m256i c, __m256i d)
{
    // G = (b & d) | (c & ~d), written as c ^ (d & (b ^ c)).
    return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
MD5L_TARGET inline __m256i md5lH(__m256i b, __m256i c, __m256i d)
{
    return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
MD5L_TARGET inline __m256i md5lI(__m256i b, __m256i c, __m256i d)
{
    // XOR with all ones gives ~d.
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

// Rows r[i] (eight words of lane i) become columns w[k] (word k of every lane).
MD5L_TARGET inline void md5lTranspose(const __m256i r[8], __m256i *w)
{
    // The 32-bit and 64-bit unpacks work within each 128-bit half, which gathers four words of
    // four lanes in each half. The permutes then join the halves: 0x20 takes the low halves (words
    // 0 to 3), 0x31 the high halves (words 4 to 7).
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One step, a = b + rotl(a + f(b, c, d) + k + x, s), on all lanes at once; the call sites rotate
// which variable plays a, b, c and d.
#define MD5L_STEP(f, a, b, c, d, k, s, x)                                                                            \
    a = _mm256_add_epi32(                                                                                            \
        b, md5lRotl(_mm256_add_epi32(_mm256_add_epi32(a, f(b, c, d)), _mm256_add_epi32(_mm256_set1_epi32(int(k)), x)), \
                    s))

// One 64-byte block of each lane; block points at lane i's block at lane[i] + offset.
MD5L_TARGET void md5lBlock(__m256i st[4], const unsigned char *const lane[8], size_t offset)
{
    // A 64-byte block is sixteen words, loaded as two 32-byte halves, each transposed into eight
    // words.
    __m256i r[8], w[16];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lane[i] + offset));
    md5lTranspose(r, w);
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lane[i] + offset + 32));
    md5lTranspose(r, w + 8);
    __m256i a = st[0], b = st[1], c = st[2], d = st[3];
    // The four rounds of sixteen steps use MD5's fixed constants, shift amounts and message-word
    // order; each constant is broadcast to every lane.
    MD5L_STEP(md5lF, a, b, c, d, 0xd76aa478, 7, w[0]);
    MD5L_STEP(md5lF, d, a, b, c, 0xe8c7b756, 12, w[1]);
    MD5L_STEP(md5lF, c, d, a, b, 0x242070db, 17, w[2]);
    MD5L_STEP(md5lF, b, c, d, a, 0xc1bdceee, 22, w[3]);
    MD5L_STEP(md5lF, a, b, c, d, 0xf57c0faf, 7, w[4]);
    MD5L_STEP(md5lF, d, a, b, c, 0x4787c62a, 12, w[5]);
    MD5L_STEP(md5lF, c, d, a, b, 0xa8304613, 17, w[6]);
    MD5L_STEP(md5lF, b, c, d, a, 0xfd469501, 22, w[7]);
    MD5L_STEP(md5lF, a, b, c, d, 0x698098d8, 7, w[8]);
    MD5L_STEP(md5lF, d, a, b, c, 0x8b44f7af, 12, w[9]);
    MD5L_STEP(md5lF, c, d, a, b, 0xffff5bb1, 17, w[10]);
    MD5L_STEP(md5lF, b, c, d, a, 0x895cd7be, 22, w[11]);
    MD5L_STEP(md5lF, a, b, c, d, 0x6b901122, 7, w[12]);
    MD5L_STEP(md5lF, d, a, b, c, 0xfd987193, 12, w[13]);
    MD5L_STEP(md5lF, c, d, a, b, 0xa679438e, 17, w[14]);
    MD5L_STEP(md5lF, b, c, d, a, 0x49b40821, 22, w[15]);

    MD5L_STEP(md5lG, a, b, c, d, 0xf61e2562, 5, w[1]);
    MD5L_STEP(md5lG, d, a, b, c, 0xc040b340, 9, w[6]);
    MD5L_STEP(md5lG, c, d, a, b, 0x265e5a51, 14, w[11]);
    MD5L_STEP(md5lG, b, c, d, a, 0xe9b6c7aa, 20, w[0]);
    MD5L_STEP(md5lG, a, b, c, d, 0xd62f105d, 5, w[5]);
    MD5L_STEP(md5lG, d, a, b, c, 0x02441453, 9, w[10]);
    MD5L_STEP(md5lG, c, d, a, b, 0xd8a1e681, 14, w[15]);
    MD5L_STEP(md5lG, b, c, d, a, 0xe7d3fbc8, 20, w[4]);
    MD5L_STEP(md5lG, a, b, c, d, 0x21e1cde6, 5, w[9]);
    MD5L_STEP(md5lG, d, a, b, c, 0xc33707d6, 9, w[14]);
    MD5L_STEP(md5lG, c, d, a, b, 0xf4d50d87, 14, w[3]);
    MD5L_STEP(md5lG, b, c, d, a, 0x455a14ed, 20, w[8]);
    MD5L_STEP(md5lG, a, b, c, d, 0xa9e3e905, 5, w[13]);
    MD5L_STEP(md5lG, d, a, b, c, 0xfcefa3f8, 9, w[2]);
    MD5L_STEP(md5lG, c, d, a, b, 0x676f02d9, 14, w[7]);
    MD5L_STEP(md5lG, b, c, d, a, 0x8d2a4c8a, 20, w[12]);

    MD5L_STEP(md5lH, a, b, c, d, 0xfffa3942, 4, w[5]);
    MD5L_STEP(md5lH, d, a, b, c, 0x8771f681, 11, w[8]);
    MD5L_STEP(md5lH, c, d, a, b, 0x6d9d6122, 16, w[11]);
    MD5L_STEP(md5lH, b, c, d, a, 0xfde5380c, 23, w[14]);
    MD5L_STEP(md5lH, a, b, c, d, 0xa4beea44, 4, w[1]);
    MD5L_STEP(md5lH, d, a, b, c, 0x4bdecfa9, 11, w[4]);
    MD5L_STEP(md5lH, c, d, a, b, 0xf6bb4b60, 16, w[7]);
    MD5L_STEP(md5lH, b, c, d, a, 0xbebfbc70, 23, w[10]);
    MD5L_STEP(md5lH, a, b, c, d, 0x289b7ec6, 4, w[13]);
    MD5L_STEP(md5lH, d, a, b, c, 0xeaa127fa, 11, w[0]);
    MD5L_STEP(md5lH, c, d, a, b, 0xd4ef3085, 16, w[3]);
    MD5L_STEP(md5lH, b, c, d, a, 0x04881d05, 23, w[6]);
    MD5L_STEP(md5lH, a, b, c, d, 0xd9d4d039, 4, w[9]);
    MD5L_STEP(md5lH, d, a, b, c, 0xe6db99e5, 11, w[12]);
    MD5L_STEP(md5lH, c, d, a, b, 0x1fa27cf8, 16, w[15]);
    MD5L_STEP(md5lH, b, c, d, a, 0xc4ac5665, 23, w[2]);

    MD5L_STEP(md5lI, a, b, c, d, 0xf4292244, 6, w[0]);
    MD5L_STEP(md5lI, d, a, b, c, 0x432aff97, 10, w[7]);
    MD5L_STEP(md5lI, c, d, a, b, 0xab9423a7, 15, w[14]);
    MD5L_STEP(md5lI, b, c, d, a, 0xfc93a039, 21, w[5]);
    MD5L_STEP(md5lI, a, b, c, d, 0x655b59c3, 6, w[12]);
    MD5L_STEP(md5lI, d, a, b, c, 0x8f0ccc92, 10, w[3]);
    MD5L_STEP(md5lI, c, d, a, b, 0xffeff47d, 15, w[10]);
    MD5L_STEP(md5lI, b, c, d, a, 0x85845dd1, 21, w[1]);
    MD5L_STEP(md5lI, a, b, c, d, 0x6fa87e4f, 6, w[8]);
    MD5L_STEP(md5lI, d, a, b, c, 0xfe2ce6e0, 10, w[15]);
    MD5L_STEP(md5lI, c, d, a, b, 0xa3014314, 15, w[6]);
    MD5L_STEP(md5lI, b, c, d, a, 0x4e0811a1, 21, w[13]);
    MD5L_STEP(md5lI, a, b, c, d, 0xf7537e82, 6, w[4]);
    MD5L_STEP(md5lI, d, a, b, c, 0xbd3af235, 10, w[11]);
    MD5L_STEP(md5lI, c, d, a, b, 0x2ad7d2bb, 15, w[2]);
    MD5L_STEP(md5lI, b, c, d, a, 0xeb86d391, 21, w[9]);
    // The block's result is added to the running state, lane by lane.
    st[0] = _mm256_add_epi32(st[0], a);
    st[1] = _mm256_add_epi32(st[1], b);
    st[2] = _mm256_add_epi32(st[2], c);
    st[3] = _mm256_add_epi32(st[3], d);
}

#undef MD5L_STEP

// Eight messages of length bytes each.
MD5L_TARGET void md5lEight(const QByteArrayView *messages, qsizetype length, char *digests)
{
    // MD5's four starting words in every lane; the int casts are there because set1 takes signed
    // values.
    __m256i st[4] = {_mm256_set1_epi32(0x67452301), _mm256_set1_epi32(int(0xefcdab89)),
                     _mm256_set1_epi32(int(0x98badcfe)), _mm256_set1_epi32(0x10325476)};
    const unsigned char *lane[8];
    for (int i = 0; i < 8; ++i)
        lane[i] = reinterpret_cast<const unsigned char *>(messages[i].data());
    const size_t whole = size_t(length) / 64 * 64;
    // The full blocks come straight from the messages, then the one or two padded blocks from pad,
    // which md5PadTails pointed the lanes at.
    for (size_t offset = 0; offset < whole; offset += 64)
        md5lBlock(st, lane, offset);
    alignas(32) unsigned char pad[8][128];
    const size_t tail = md5PadTails(lane, 8, length, pad);
    for (size_t offset = 0; offset < tail; offset += 64)
        md5lBlock(st, lane, offset);
    // _mm256_store_si256 needs 32-byte alignment, hence alignas.
    alignas(32) quint32 words[4][8];
    for (int k = 0; k < 4; ++k)
        _mm256_store_si256(reinterpret_cast<__m256i *>(words[k]), st[k]);
    md5StoreDigests(&words[0][0], 8, digests);
}

// AVX-512F doubles the width: 16 lanes, and one 64-byte block of a message fills one register.
#define MD5W_TARGET __attribute__((target("avx512f")))

// Rows r[i] (sixteen words of lane i) become columns w[k] (word k of every lane).
MD5W_TARGET inline void md5wTranspose(const __m512i r[16], __m512i w[16])
{
    // The 32-bit and 64-bit unpacks work within 128-bit parts as in the eight-lane version. Two
    // rounds of _mm512_shuffle_i32x4 then cross the parts: 0x88 takes parts 0 and 2 of each
    // source, 0xDD parts 1 and 3, putting every word index in its own register.
    __m512i t[16], u[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        u[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x88), v1 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xDD);
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x88), v3 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xDD);
        w[j] = _mm512_shuffle_i32x4(v0, v2, 0x88);
        w[8 + j] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
        w[4 + j] = _mm512_shuffle_i32x4(v1, v3, 0x88);
        w[12 + j] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
    }
}

// The four functions as ternary logic: F = (b & c) | (~b & d), G = (b & d) | (c & ~d), H = b ^ c ^ d, I = c ^ (b | ~d).
#define MD5W_STEP(imm, a, b, c, d, k, s, x)                                                                           \
    a = _mm512_add_epi32(b, _mm512_rol_epi32(_mm512_add_epi32(_mm512_add_epi32(a, _mm512_ternarylogic_epi32(b, c, d, imm)), \
                                                              _mm512_add_epi32(_mm512_set1_epi32(int(k)), x)),          \
                                             s))

MD5W_TARGET void md5wBlock(__m512i st[4], const unsigned char *const lane[16], size_t offset)
{
    __m512i r[16], w[16];
    for (int i = 0; i < 16; ++i)
        r[i] = _mm512_loadu_si512(lane[i] + offset);
    md5wTranspose(r, w);
    __m512i a = st[0], b = st[1], c = st[2], d = st[3];
    MD5W_STEP(0xCA, a, b, c, d, 0xd76aa478, 7, w[0]);
    MD5W_STEP(0xCA, d, a, b, c, 0xe8c7b756, 12, w[1]);
    MD5W_STEP(0xCA, c, d, a, b, 0x242070db, 17, w[2]);
    MD5W_STEP(0xCA, b, c, d, a, 0xc1bdceee, 22, w[3]);
    MD5W_STEP(0xCA, a, b, c, d, 0xf57c0faf, 7, w[4]);
    MD5W_STEP(0xCA, d, a, b, c, 0x4787c62a, 12, w[5]);
    MD5W_STEP(0xCA, c, d, a, b, 0xa8304613, 17, w[6]);
    MD5W_STEP(0xCA, b, c, d, a, 0xfd469501, 22, w[7]);
    MD5W_STEP(0xCA, a, b, c, d, 0x698098d8, 7, w[8]);
    MD5W_STEP(0xCA, d, a, b, c, 0x8b44f7af, 12, w[9]);
    MD5W_STEP(0xCA, c, d, a, b, 0xffff5bb1, 17, w[10]);
    MD5W_STEP(0xCA, b, c, d, a, 0x895cd7be, 22, w[11]);
    MD5W_STEP(0xCA, a, b, c, d, 0x6b901122, 7, w[12]);
    MD5W_STEP(0xCA, d, a, b, c, 0xfd987193, 12, w[13]);
    MD5W_STEP(0xCA, c, d, a, b, 0xa679438e, 17, w[14]);
    MD5W_STEP(0xCA, b, c, d, a, 0x49b40821, 22, w[15]);

    MD5W_STEP(0xE4, a, b, c, d, 0xf61e2562, 5, w[1]);
    MD5W_STEP(0xE4, d, a, b, c, 0xc040b340, 9, w[6]);
    MD5W_STEP(0xE4, c, d, a, b, 0x265e5a51, 14, w[11]);
    MD5W_STEP(0xE4, b, c, d, a, 0xe9b6c7aa, 20, w[0]);
    MD5W_STEP(0xE4, a, b, c, d, 0xd62f105d, 5, w[5]);
    MD5W_STEP(0xE4, d, a, b, c, 0x02441453, 9, w[10]);
    MD5W_STEP(0xE4, c, d, a, b, 0xd8a1e681, 14, w[15]);
    MD5W_STEP(0xE4, b, c, d, a, 0xe7d3fbc8, 20, w[4]);
    MD5W_STEP(0xE4, a, b, c, d, 0x21e1cde6, 5, w[9]);
    MD5W_STEP(0xE4, d, a, b, c, 0xc33707d6, 9, w[14]);
    MD5W_STEP(0xE4, c, d, a, b, 0xf4d50d87, 14, w[3]);
    MD5W_STEP(0xE4, b, c, d, a, 0x455a14ed, 20, w[8]);
    MD5W_STEP(0xE4, a, b, c, d, 0xa9e3e905, 5, w[13]);
    MD5W_STEP(0xE4, d, a, b, c, 0xfcefa3f8, 9, w[2]);
    MD5W_STEP(0xE4, c, d, a, b, 0x676f02d9, 14, w[7]);
    MD5W_STEP(0xE4, b, c, d, a, 0x8d2a4c8a, 20, w[12]);

    MD5W_STEP(0x96, a, b, c, d, 0xfffa3942, 4, w[5]);
    MD5W_STEP(0x96, d, a, b, c, 0x8771f681, 11, w[8]);
    MD5W_STEP(0x96, c, d, a, b, 0x6d9d6122, 16, w[11]);
    MD5W_STEP(0x96, b, c, d, a, 0xfde5380c, 23, w[14]);
    MD5W_STEP(0x96, a, b, c, d, 0xa4beea44, 4, w[1]);
    MD5W_STEP(0x96, d, a, b, c, 0x4bdecfa9, 11, w[4]);
    MD5W_STEP(0x96, c, d, a, b, 0xf6bb4b60, 16, w[7]);
    MD5W_STEP(0x96, b, c, d, a, 0xbebfbc70, 23, w[10]);
    MD5W_STEP(0x96, a, b, c, d, 0x289b7ec6, 4, w[13]);
    MD5W_STEP(0x96, d, a, b, c, 0xeaa127fa, 11, w[0]);
    MD5W_STEP(0x96, c, d, a, b, 0xd4ef3085, 16, w[3]);
    MD5W_STEP(0x96, b, c, d, a, 0x04881d05, 23, w[6]);
    MD5W_STEP(0x96, a, b, c, d, 0xd9d4d039, 4, w[9]);
    MD5W_STEP(0x96, d, a, b, c, 0xe6db99e5, 11, w[12]);
    MD5W_STEP(0x96, c, d, a, b, 0x1fa27cf8, 16, w[15]);
    MD5W_STEP(0x96, b, c, d, a, 0xc4ac5665, 23, w[2]);

    MD5W_STEP(0x39, a, b, c, d, 0xf4292244, 6, w[0]);
    MD5W_STEP(0x39, d, a, b, c, 0x432aff97, 10, w[7]);
    MD5W_STEP(0x39, c, d, a, b, 0xab9423a7, 15, w[14]);
    MD5W_STEP(0x39, b, c, d, a, 0xfc93a039, 21, w[5]);
    MD5W_STEP(0x39, a, b, c, d, 0x655b59c3, 6, w[12]);
    MD5W_STEP(0x39, d, a, b, c, 0x8f0ccc92, 10, w[3]);
    MD5W_STEP(0x39, c, d, a, b, 0xffeff47d, 15, w[10]);
    MD5W_STEP(0x39, b, c, d, a, 0x85845dd1, 21, w[1]);
    MD5W_STEP(0x39, a, b, c, d, 0x6fa87e4f, 6, w[8]);
    MD5W_STEP(0x39, d, a, b, c, 0xfe2ce6e0, 10, w[15]);
    MD5W_STEP(0x39, c, d, a, b, 0xa3014314, 15, w[6]);
    MD5W_STEP(0x39, b, c, d, a, 0x4e0811a1, 21, w[13]);
    MD5W_STEP(0x39, a, b, c, d, 0xf7537e82, 6, w[4]);
    MD5W_STEP(0x39, d, a, b, c, 0xbd3af235, 10, w[11]);
    MD5W_STEP(0x39, c, d, a, b, 0x2ad7d2bb, 15, w[2]);
    MD5W_STEP(0x39, b, c, d, a, 0xeb86d391, 21, w[9]);
    st[0] = _mm512_add_epi32(st[0], a);
    st[1] = _mm512_add_epi32(st[1], b);
    st[2] = _mm512_add_epi32(st[2], c);
    st[3] = _mm512_add_epi32(st[3], d);
}

#undef MD5W_STEP

// Sixteen messages of length bytes each.
MD5W_TARGET void md5wSixteen(const QByteArrayView *messages, qsizetype length, char *digests)
{
    // The same starting state and block order as md5lEight, on sixteen lanes.
    __m512i st[4] = {_mm512_set1_epi32(0x67452301), _mm512_set1_epi32(int(0xefcdab89)),
                     _mm512_set1_epi32(int(0x98badcfe)), _mm512_set1_epi32(0x10325476)};
    const unsigned char *lane[16];
    for (int i = 0; i < 16; ++i)
        lane[i] = reinterpret_cast<const unsigned char *>(messages[i].data());
    const size_t whole = size_t(length) / 64 * 64;
    for (size_t offset = 0; offset < whole; offset += 64)
        md5wBlock(st, lane, offset);
    alignas(64) unsigned char pad[16][128];
    const size_t tail = md5PadTails(lane, 16, length, pad);
    for (size_t offset = 0; offset < tail; offset += 64)
        md5wBlock(st, lane, offset);
    alignas(64) quint32 words[4][16];
    for (int k = 0; k < 4; ++k)
        _mm512_store_si512(words[k], st[k]);
    md5StoreDigests(&words[0][0], 16, digests);
}

bool md5wAvailable()
{
    // The CPU is asked once; the static's initialisation is thread-safe, so pool threads may call
    // this together.
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

bool md5lAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

#endif

} // namespace

bool Md5ManyUsesLanes()
{
#ifdef PV_MD5_LANES
    // Reports only the AVX2 check; md5ManyHere also needs at least eight messages before it uses
    // lanes.
    return md5lAvailable();
#else
    return false;
#endif
}

namespace {
void md5ManyHere(const QByteArrayView *messages, qsizetype count, char *digests);
}

void Md5Many(const QByteArrayView *messages, qsizetype count, char *digests, int threads)
{
    // Below some dozens of messages another thread costs more than it saves.
    threads = int(std::clamp<qsizetype>(count / 48, 1, std::max(1, threads)));
    if (threads == 1)
        return md5ManyHere(messages, count, digests);
    QSemaphore done;
    // Parts are rounded up, so the last one may be shorter: 97 messages on 2 threads give 49 and
    // 48.
    const qsizetype part = (count + threads - 1) / threads;
    for (int k = 1; k < threads; ++k) {
        const qsizetype from = k * part, n = std::min(part, count - from);
        // The pointers are captured by value and done by reference, which holds because this
        // function waits for every job; each job writes only its own slice of digests.
        QThreadPool::globalInstance()->start([=, &done] {
            if (n > 0)
                md5ManyHere(messages + from, n, digests + 16 * from);
            // The release comes even for an empty part, so the acquire below always gets threads -
            // 1.
            done.release();
        });
    }
    // The calling thread hashes the first part itself, then waits for the others.
    md5ManyHere(messages, std::min(part, count), digests);
    done.acquire(threads - 1);
}

namespace {
void md5ManyHere(const QByteArrayView *messages, qsizetype count, char *digests)
{
#ifdef PV_MD5_LANES
    // Fewer than eight messages fill no lane group, so they go one by one.
    if (md5lAvailable() && count >= 8) {
        // Messages of equal length go eight at a time, in the order of their lengths.
        QVarLengthArray<qsizetype, 256> order(count);
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(),
                         [messages](qsizetype a, qsizetype b) { return messages[a].size() < messages[b].size(); });
        qsizetype at = 0;
        while (at < count) {
            qsizetype end = at;
            // end closes the run of messages whose length equals the one at at.
            while (end < count && messages[order[end]].size() == messages[order[at]].size())
                ++end;
            // Within a run: sixteen at a time with AVX-512F, then eight, then singly. Example: a
            // run of 45 gives 2 × 16, 1 × 8 and 5 single; with AVX2 alone, 5 × 8 and 5 single.
            for (; md5wAvailable() && at + 16 <= end; at += 16) {
                QByteArrayView sixteen[16];
                char out[16 * 16];
                for (int k = 0; k < 16; ++k)
                    sixteen[k] = messages[order[at + k]];
                md5wSixteen(sixteen, sixteen[0].size(), out);
                for (int k = 0; k < 16; ++k)
                    std::memcpy(digests + 16 * order[at + k], out + 16 * k, 16);
            }
            for (; at + 8 <= end; at += 8) {
                QByteArrayView eight[8];
                char out[8 * 16];
                for (int k = 0; k < 8; ++k)
                    eight[k] = messages[order[at + k]];
                md5lEight(eight, eight[0].size(), out);
                for (int k = 0; k < 8; ++k)
                    std::memcpy(digests + 16 * order[at + k], out + 16 * k, 16);
            }
            for (; at < end; ++at)
                md5One(messages[order[at]], digests + 16 * order[at]);
        }
        return;
    }
#endif
    // Without lanes, every message goes through md5One in order.
    for (qsizetype i = 0; i < count; ++i)
        md5One(messages[i], digests + 16 * i);
}
} // namespace
