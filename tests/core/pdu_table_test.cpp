// The compiled-in per-PDU tables against the PDU facts of the communication matrix they are
// generated from: socket route -> PduR -> Com I-PDU, Com Tx I-PDU -> PduR -> SoAd -> header, the
// supervision map, the monitor names and the receive PDU count.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "classic_stack/PduR.h"
#include "classic_stack/SoAd.h"
#include "core/pdu_receiver.h"
#include "core/timeout_handling_pdu.h"
#include "monitoring/pdu_to_id_mapping.h"

namespace {

// Reads the matrix anew for each test. A file that cannot be opened gives parse empty input, and
// the exception it throws fails the test.
nlohmann::json Matrix() {
    std::ifstream file(TSRO_COM_MATRIX_PATH);
    return nlohmann::json::parse(file);
}

// The matrix holds header ids as hexadecimal text: in base 16, "1F" and "0x1F" both give 31.
std::uint32_t Header(const nlohmann::json& ipdu) {
    return static_cast<std::uint32_t>(std::stoul(ipdu.at("header").get<std::string>(), nullptr, 16));
}

TEST(PduTable, ReceivePathTimeoutsAndNamesFollowTheMatrix) {
    const auto rx = Matrix().at("rx_ipdus");
    // Equal counts here, together with the lookup of each matrix row below, show that the tables
    // have no routes beyond the matrix. They are asserted because the loops index the tables.
    ASSERT_EQ(rx.size(), kNoRxPduId);
    ASSERT_EQ(SoAd_Configuration.SocketRouteCount, rx.size());
    const PduR_LoIfTableType& pdur = PduR_ConfigLayout.LoIfTables[0];
    ASSERT_EQ(pdur.RxRouteCount, rx.size());
    // Strictly ascending header ids also rule out duplicates, so the search below can match one
    // route at most. Starts at 1 because each route is compared with the one before it.
    for (std::uint16_t i = 1; i < SoAd_Configuration.SocketRouteCount; ++i) {
        EXPECT_LT(SoAd_Configuration.SocketRoutes[i - 1].HeaderId, SoAd_Configuration.SocketRoutes[i].HeaderId);
    }

    // Count the matrix rows that have a name or a timeout, for the size checks after the loop.
    std::size_t names = 0;
    std::size_t supervised = 0;
    for (const auto& ipdu : rx) {
        const auto id = ipdu.at("id").get<PduIdType>();
        SCOPED_TRACE("Com Rx I-PDU " + std::to_string(id));
        const SoAd_SocketRouteCfgType* route = nullptr;
        for (std::uint16_t i = 0; i < SoAd_Configuration.SocketRouteCount; ++i) {
            if (SoAd_Configuration.SocketRoutes[i].HeaderId == Header(ipdu))
                route = &SoAd_Configuration.SocketRoutes[i];
        }
        // Asserted, not expected, because the pointer is dereferenced next.
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->UpperRxId, ipdu.at("pdur").get<PduIdType>());
        // UpperRxId is the index into PduR's receive routes, and the route found there must lead
        // to the Com id the matrix row started from.
        EXPECT_EQ(pdur.RxRoutes[route->UpperRxId].TargetPduId, id);
        EXPECT_EQ(pdur.RxRoutes[route->UpperRxId].ModuleIdx, 0u);  // Com

        const auto& timeouts = timeout_handling::Pdu::m_PduTimeoutsMap;
        const auto timeout = timeouts.find(id);
        // A null timeout means that the id has no entry at all, not an entry of 0 ms.
        if (ipdu.at("timeout_ms").is_null()) {
            EXPECT_EQ(timeout, timeouts.end());
        } else {
            ASSERT_NE(timeout, timeouts.end());
            // A supervised id maps to true and its period in milliseconds, so a matrix value of
            // 100 expects {true, 100}.
            EXPECT_EQ(timeout->second, std::make_pair(true, ipdu.at("timeout_ms").get<unsigned int>()));
            ++supervised;
        }

        const auto& table = monitoring_services::PduToIdMapping::pduIdToString;
        const auto name = table.find(id);
        if (ipdu.at("name").is_null()) {
            EXPECT_EQ(name, table.end());
        } else {
            ASSERT_NE(name, table.end());
            EXPECT_EQ(name->second, ipdu.at("name").get<std::string>());
            ++names;
        }
    }
    // The loop proved that each row of the matrix is in the maps; equal sizes prove that the maps
    // hold nothing else.
    EXPECT_EQ(timeout_handling::Pdu::m_PduTimeoutsMap.size(), supervised);
    EXPECT_EQ(monitoring_services::PduToIdMapping::pduIdToString.size(), names);
}

TEST(PduTable, TransmitPathFollowsTheMatrix) {
    const auto tx = Matrix().at("tx_ipdus");
    const PduR_UpIfTableType& com = PduR_ConfigLayout.UpIfTables[0];
    ASSERT_EQ(com.TxRouteCount, tx.size());
    ASSERT_EQ(SoAd_Configuration.PduRouteCount, tx.size());
    for (const auto& ipdu : tx) {
        const auto id = ipdu.at("id").get<PduIdType>();
        SCOPED_TRACE("Com Tx I-PDU " + std::to_string(id));
        // TxRoutes is indexed by the Com id itself, so the ids of the matrix must lie below the
        // route count asserted above.
        const PduR_RouteType& hop = com.TxRoutes[id];
        EXPECT_EQ(hop.ModuleIdx, 1u);  // SoAd
        // Asserted because this id indexes PduRoutes in the next step.
        ASSERT_EQ(hop.TargetPduId, ipdu.at("soad").get<PduIdType>());
        const SoAd_PduRouteCfgType& route = SoAd_Configuration.PduRoutes[hop.TargetPduId];
        // The way back: SoAd confirms with the id stored in its route, and PduR's confirmation
        // table must turn that into the Com id that was sent.
        EXPECT_EQ(route.TxConfirmationId, id);
        EXPECT_EQ(PduR_ConfigLayout.LoIfTables[0].TxConfRoutes[route.TxConfirmationId].TargetPduId, id);
        // With exactly one destination, DestFirst alone identifies the entry to check.
        ASSERT_EQ(route.DestNum, 1u);
        const SoAd_PduRouteDestCfgType& dest = SoAd_Configuration.PduRouteDests[route.DestFirst];
        EXPECT_EQ(dest.HeaderId, Header(ipdu));
        // The mask leaves a single property of the flags, so other bits set in them do not affect
        // the comparison.
        EXPECT_EQ((dest.Flags & SOAD_DEST_F_ALL_SOCONS) != 0u, ipdu.at("all_socons").get<bool>());
    }
}

}  // namespace
