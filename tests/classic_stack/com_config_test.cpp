// The generated image against its fixed layout: sizes, table placement, lookups, telling rows.
#include <gtest/gtest.h>

#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/Com_Priv.h"

namespace {

// Reads the generated image as raw bytes at literal offsets and compares it with literal values,
// so a shift in the layout shows up as a failure. Img, U16 and U32 take byte offsets from the
// start of the image. The tests only read this constant image and never initialise Com, so they
// can run in any order.
const uint8_t* Img() { return Com_ConfigLayout.Image; }
uint16_t U16(uint32_t off) { return Com_Rd16(Img() + off); }
uint32_t U32(uint32_t off) { return Com_Rd32(Img() + off); }

TEST(ComConfigImage, SizeAndTablePlacement) {
    EXPECT_EQ(sizeof(Com_ConfigLayout), 48296u);
    struct Ref {
        uint32_t root;
        uint32_t offset;
    };
    // Several tables abut, which ties their offsets to the record counts: 240 + 48 * 105 = 5280,
    // 6564 + 2 * 960 = 8484 and 8700 + 20 * 960 = 27900.
    const Ref refs[] = {{20, 44188}, {32, 240},  {36, 5280},  {44, 6560},   {52, 44324},
                        {68, 6564},  {72, 8484}, {116, 8700}, {120, 27900}, {124, 41340}};
    for (uint32_t root = 20; root <= 148; root += 4) {
        // A root word that refs doesn't name must be 0, so a table reference that turns up
        // unexpectedly fails too.
        uint32_t expected = 0;
        for (const auto& r : refs)
            if (r.root == root) expected = r.offset;
        EXPECT_EQ(U32(root), expected) << "root offset " << root;
    }
    // These are offsets into data memory, not the image. One byte per Rx I-PDU links the first
    // two: 9743 + 105 = 9848.
    EXPECT_EQ(U16(152), 9743);
    EXPECT_EQ(U16(154), 9848);
    EXPECT_EQ(U16(156), 176);
    EXPECT_EQ(U16(158), 386);
    EXPECT_EQ(U16(188), 0);
    EXPECT_EQ(U16(190), 20);
    EXPECT_EQ(U16(198), 40);
    EXPECT_EQ(U16(200), 68);
    EXPECT_EQ(U16(222), 105);
    EXPECT_EQ(U16(224), 20);
    EXPECT_EQ(U16(226), 960);
    EXPECT_EQ(U16(228), 108);
    EXPECT_EQ(U16(232), 27);
    EXPECT_EQ(Com_IsValidConfig(&Com_ConfigLayout), E_OK);
    for (uint16_t i = 0; i < 20; ++i) EXPECT_EQ(U16(44148 + 2 * i), i);
    // The 20 Tx state bytes from 9848 end the memory: 9848 + 20 = 9868.
    EXPECT_EQ(COM_CFG_DATA_MEM_SIZE, 9868u);
}

// Changing one buffer length moves every buffer behind it, so next carries the running end from Rx
// into Tx.
TEST(ComConfigImage, DataMemoryMap) {
    // Rx buffers from 426 in id order, Tx buffers from 6291, each after the previous one.
    uint32_t next = 426;
    for (uint16_t id = 0; id < 105; ++id) {
        const uint32_t r = 240 + 48 * id;
        EXPECT_EQ(U16(r + 10), next) << "Rx " << id;
        next += U16(r + 8);
    }
    EXPECT_EQ(next, 6291u);
    for (uint16_t id = 0; id < 20; ++id) {
        const uint32_t r = 5280 + 64 * id;
        EXPECT_EQ(U16(r + 16), next) << "Tx " << id;
        next += U16(r + 12);
    }
    // The last Tx buffer must end exactly where the Rx state bytes begin.
    EXPECT_EQ(next, 9743u);
}

TEST(ComConfigImage, SignalToIpduLookups) {
    // 41362 is the Tx signal table at 41340 plus 22, the field holding the I-PDU id. In the Rx
    // table that field is at 8700 + 18.
    EXPECT_EQ(U16(41362 + 26 * 107), 19);
    EXPECT_EQ(U16(8718 + 20 * 959), 22);
    EXPECT_EQ(U16(8718 + 20 * 0), 51);
    EXPECT_EQ(U16(8718 + 20 * 1), 0);
    EXPECT_EQ(U16(COM_RX_SIGNAL_PDU_OFFSET(2)), 23);
}

TEST(ComConfigImage, TellingRows) {
    struct Row {
        uint16_t sig;
        uint16_t pdu;
        uint16_t code;
        // Position and size count bits or bytes depending on the routine: signal 6 has its top bit
        // at 45, while signal 184 starts at byte 2.
        uint16_t pos;
        uint16_t size;
    };
    // code = read routine | type code << 7
    const Row rows[] = {
        {0, 51, 41 | 6 << 7, 2, 1},   {1, 0, 8 | 6 << 7, 36, 2},     {2, 23, 40 | 0 << 7, 53, 1},
        {6, 62, 9 | 4 << 7, 45, 16},  {184, 21, 27 | 7 << 7, 2, 40}, {597, 65, 11 | 5 << 7, 0, 4},
        {598, 66, 11 | 4 << 7, 0, 2}, {959, 22, 8 | 6 << 7, 2, 2},
    };
    for (const auto& r : rows) {
        const uint32_t rec = 8700 + 20 * r.sig;
        EXPECT_EQ(U16(rec + 18), r.pdu) << r.sig;
        // For signal 0 the code is 41 + 768 = 809; its low seven bits give back 41 and the rest
        // gives 6.
        EXPECT_EQ(U16(rec), r.code) << r.sig;
        EXPECT_EQ(U16(rec + 2), r.pos) << r.sig;
        EXPECT_EQ(U16(rec + 4), r.size) << r.sig;
    }
    // Every Tx I-PDU: group mask 13, periodic {1, 10}, flags 0x1D, modes PERIODIC/NONE.
    for (uint16_t id = 0; id < 20; ++id) {
        const uint32_t r = 5280 + 64 * id;
        EXPECT_EQ(U16(r + 8), 13);
        EXPECT_EQ(U16(r + 14), id);
        EXPECT_EQ(U16(r + 44), id);
        EXPECT_EQ(Img()[r + 62], 0x1D);
        EXPECT_EQ(Img()[r + 63], 0x01);
    }
    EXPECT_EQ(U16(6560), 1);
    EXPECT_EQ(U16(6562), 10);
}

TEST(ComConfigImage, DeadlineListAndGroups) {
    std::vector<uint16_t> expected;
    for (uint16_t id = 2; id <= 104; ++id) {
        // Ids 2 to 104 are 103 I-PDUs; leaving out 3 single ids and the 32 from 65 to 96 gives 68.
        const bool unmonitored = id == 23 || id == 31 || id == 62 || (id >= 65 && id <= 96);
        if (!unmonitored) expected.push_back(id);
    }
    ASSERT_EQ(expected.size(), 68u);
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(U16(44188 + 2 * k), expected[k]);
        // The link must hold both ways: entry 21 names I-PDU 24, and the record of 24 holds 21.
        EXPECT_EQ(U16(240 + 48 * expected[k] + 36), k);
    }
    // Mask record 4 names groups 4 and 5; record 13 names group 26 (bit 2 of byte 3).
    EXPECT_EQ(Img()[44324 + 7 * 4], 0x30);
    EXPECT_EQ(Img()[44324 + 7 * 13 + 3], 0x04);
    // Rx 11 and 13 both point at mask record 4, so starting group 4 reaches both.
    EXPECT_EQ(U16(240 + 48 * 11 + 4), 4);
    EXPECT_EQ(U16(240 + 48 * 13 + 4), 4);
}

// No two signals of one I-PDU overlap and none runs past its I-PDU.
TEST(ComConfigImage, SignalsFitTheirIpdus) {
    auto check = [](uint32_t pduTable, uint32_t pduRec, uint32_t lenField, uint32_t sliceField, uint32_t countField,
                    uint32_t idList, uint32_t sigTable, uint32_t sigRec, uint16_t pdus, uint32_t pduField) {
        for (uint16_t p = 0; p < pdus; ++p) {
            const uint32_t r = pduTable + pduRec * p;
            // One slot per bit of the I-PDU, holding the signal that claimed it or -1 while free.
            std::vector<int> used(U16(r + lenField) * 8, -1);
            for (uint16_t i = 0; i < U16(r + countField); ++i) {
                const uint16_t s = U16(idList + 2 * (U16(r + sliceField) + i));
                const uint32_t rec = sigTable + sigRec * s;
                // The list and the signal record must agree on the owner. A failed ASSERT leaves
                // only the lambda, so the Tx check still runs after an Rx failure.
                ASSERT_EQ(U16(rec + pduField), p);
                const unsigned routine = U16(rec) & 0x7F;
                unsigned first = 0, n = 0;
                if (routine == 8 || routine == 9) {
                    n = U16(rec + 4);
                    // The position is the top bit: signal 6 with position 45 and size 16 covers
                    // bits 30 to 45.
                    first = U16(rec + 2) + 1 - n;
                } else if (routine == 40) {
                    first = U16(rec + 2);
                    n = 1;
                } else {
                    first = 8u * U16(rec + 2);
                    n = 8u * U16(rec + 4);
                }
                // Has to come before the marking loop, which indexes used without a bounds check.
                ASSERT_LE(first + n, used.size()) << "signal " << s << " past I-PDU " << p;
                for (unsigned b = first; b < first + n; ++b) {
                    ASSERT_EQ(used[b], -1) << "signals " << used[b] << " and " << s << " overlap";
                    used[b] = s;
                }
            }
        }
    };
    check(240, 48, 8, 24, 16, 6564, 8700, 20, 105, 18);
    check(5280, 64, 12, 30, 22, 8484, 41340, 26, 20, 22);
}

}  // namespace
