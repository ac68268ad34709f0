// Object tree, transactions, UUIDs, URIs, allocators and the JSON interface descriptions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ara/rest/allocator.h"
#include "ara/rest/serialize/json_serializer.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "heap_count.h"
#include "teka/server.h"

namespace {

using ara::rest::Uuid;
namespace ogm = ara::rest::ogm;
using rest_test::PeakHeapOf;

// Writes two lowercase digits per byte, high nibble first, so byte 0xa9 becomes "a9" and the 20
// bytes give 40 characters, the form the expected digests are written in.
std::string Hex(const std::array<std::uint8_t, 20>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (auto b : digest) {
        text += kHex[b >> 4U];
        text += kHex[b & 0xFU];
    }
    return text;
}

TEST(Sha1Test, StandardVectors) {
    EXPECT_EQ(Hex(ara::rest::detail::Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the padding needs a second block.
    EXPECT_EQ(Hex(ara::rest::detail::Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // One million characters are exactly 15625 blocks of 64 bytes, so the message ends on a block
    // boundary and the padding takes up a block of its own.
    EXPECT_EQ(Hex(ara::rest::detail::Sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // With no input the digest comes from the padding block alone.
    EXPECT_EQ(Hex(ara::rest::detail::Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// In the first check byte 6 goes from 0x03 to 0x53 and byte 8 from 0x1b to 0x9b; the other bytes
// are the first 16 of the digest as they stand.
TEST(UuidTest, Version5IsTheNameBasedSha1Uuid) {
    // SHA-1(DNS namespace bytes + "python.org") = 886313e1 3b8a 0372 1b90 0c9a...; version 5 and the
    // RFC 4122 variant replace the high bits of bytes 6 and 8.
    EXPECT_EQ(Uuid::MakeV5(Uuid::NamespaceDns(), "python.org").ToString(), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    // The overload without a namespace picks a fixed one itself. The literal below pins that
    // choice: another namespace would change the id of each path passed to this overload.
    const Uuid resource = Uuid::MakeV5("/AuthenticTime/times");
    EXPECT_EQ(resource.ToString(), "359f8e68-1efe-54de-8ce9-a008f32ce1f6");
    EXPECT_EQ(resource, Uuid::MakeV5("/AuthenticTime/times"));
    EXPECT_NE(resource, Uuid::MakeV5("/AuthenticTime/time"));
    EXPECT_EQ(resource.GetVersion(), 5U);
}

TEST(UuidTest, Version4IsRandomWithVersionAndVariantBits) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::MakeV4();
        EXPECT_EQ(id.GetVersion(), 4U);
        // The mask keeps the top two bits, which must be 10, so byte 8 lies between 0x80 and 0xBF.
        EXPECT_EQ(id.GetBytes()[8] & 0xC0U, 0x80U);
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 1000 means that no two ids were equal. With 122
    // random bits in each id, a chance repeat is not a practical concern.
    EXPECT_EQ(seen.size(), 1000U);
}

TEST(UuidTest, TextFormRoundTripsAndBadTextIsRefused) {
    const Uuid id = Uuid::MakeV4();
    const std::string text = id.ToString();
    ASSERT_EQ(text.size(), 36U);
    EXPECT_EQ(Uuid::FromString(text), id);
    std::string upper = text;
    // The cast to unsigned char comes first because std::toupper is undefined for negative values
    // other than EOF. Digits and hyphens pass through unchanged.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::FromString(upper), id);
    EXPECT_EQ(Uuid().ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid().IsNil());
    // In order: empty, one digit short (35), one too many (37), a wrong separator, a letter that
    // is no hex digit, and braces in place of the first and last digit. The last three have the
    // right length of 36, so a length check alone would let them through.
    for (const char* bad : {"", "886313e1-3b8a-5372-9b90-0c9aee199e5", "886313e1-3b8a-5372-9b90-0c9aee199e5dd",
                            "886313e1x3b8a-5372-9b90-0c9aee199e5d", "886313e1-3b8a-5372-9b90-0c9aee199e5g",
                            "{86313e1-3b8a-5372-9b90-0c9aee199e5}"}) {
        EXPECT_FALSE(Uuid::FromString(bad).has_value()) << bad;
    }
}

// Stands for exhausted memory: an allocator is present but each request yields null. As it hands
// nothing out, Deallocate has nothing to give back.
class NoMemoryAllocator final : public ara::rest::Allocator {
public:
    void* Allocate(std::size_t, std::size_t) noexcept override { return nullptr; }
    void Deallocate(void*, std::size_t, std::size_t) noexcept override {}
};

// Restores the process's default allocator when the test ends.
class AllocatorGuard {
public:
    // Installs the replacement and keeps the one it displaced, both without owning them. The
    // replacement must outlive the guard, and nested guards must end in reverse order, as scopes
    // do, for the first allocator to come back.
    explicit AllocatorGuard(ara::rest::Allocator* replacement)
        : m_Previous(ara::rest::SetDefaultAllocator(replacement)) {}
    ~AllocatorGuard() { ara::rest::SetDefaultAllocator(m_Previous); }

private:
    ara::rest::Allocator* m_Previous;
};

// Looks up the default allocator at each call, so a guard active at that moment decides which one
// the builder gets.
ara::rest::Uri MakeUri(std::string_view text) {
    return ara::rest::Uri::Builder(text, ara::rest::GetDefaultAllocator()).ToUri();
}

TEST(UriTest, BuilderMakesPathsAndEmptyUris) {
    const auto uri = MakeUri("/CruiseControl/speedLimitInfo?x=1");
    EXPECT_FALSE(uri.IsEmpty());
    EXPECT_EQ(uri.ToString(), "/CruiseControl/speedLimitInfo?x=1");
    // The path stops before the query, while ToString keeps it.
    EXPECT_EQ(uri.GetPath(), "/CruiseControl/speedLimitInfo");
    EXPECT_TRUE(ara::rest::Uri::Builder(ara::rest::GetDefaultAllocator()).ToUri().IsEmpty());
    EXPECT_TRUE(ara::rest::Uri().IsEmpty());
}

TEST(AllocatorTest, MissingAllocatorAndMissingMemory) {
    ASSERT_NE(ara::rest::GetDefaultAllocator(), nullptr);
    EXPECT_TRUE(ara::rest::MakeSharedPointer<std::string>("x"));
    {
        AllocatorGuard none(nullptr);
        // Written as try and catch because the message is checked too; ADD_FAILURE covers the case
        // in which nothing is thrown.
        try {
            (void)ara::rest::MakeSharedPointer<std::string>("x");
            ADD_FAILURE() << "no exception";
        } catch (const ara::rest::LogicException& e) {
            EXPECT_STREQ(e.what(), "Adapter has no allocator");
        }
        EXPECT_THROW(ara::rest::Uri::Builder("/x", ara::rest::GetDefaultAllocator()), ara::rest::LogicException);
        // Making the empty list must work even without an allocator, since an exception here would
        // fail the test. The error is due only when push_back needs storage.
        std::vector<std::string, ara::rest::StdAllocator<std::string>> list{ara::rest::StdAllocator<std::string>()};
        EXPECT_THROW(list.push_back("Init"), ara::rest::LogicException);
    }
    // Declared before the guard so that it is destroyed after it, when the former default is
    // already back in place.
    NoMemoryAllocator empty;
    AllocatorGuard noMemory(&empty);
    // No memory gives a null pointer, whereas no allocator throws; callers have to handle the two
    // differently.
    EXPECT_EQ(ara::rest::MakeSharedPointer<std::string>("x"), nullptr);
}

TEST(JsonSerializerTest, KeepsOrderTypesAndRefusesBadText) {
    ara::rest::serialize::JSONSerializer serializer;
    // "z" stands before "a" so that a container sorting its keys would be noticed. 4294967291 is
    // above the signed 32-bit maximum of 2147483647; cut down to 32 bits it would read back as -5.
    const auto tree = serializer.Deserialize(R"({"z":1,"a":"t","m":[true,2.5,null],"o":{"k":4294967291}})");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Size(), 4U);
    EXPECT_EQ(tree->GetFields()[0].GetName(), "z");
    EXPECT_EQ(tree->GetFields()[1].GetName(), "a");
    EXPECT_EQ(ogm::As<ogm::String>(tree->GetField("a"))->GetValue(), "t");
    EXPECT_EQ(ogm::As<ogm::Array>(tree->GetField("m"))->Size(), 3U);
    EXPECT_EQ(ogm::As<ogm::Int>(ogm::As<ogm::Object>(tree->GetField("o"))->GetField("k"))->GetValue(), 4294967291L);
    EXPECT_EQ(serializer.Serialize(*tree), R"({"z":1,"a":"t","m":[true,2.5,null],"o":{"k":4294967291}})");
    // A cut-off text, two valid texts that are no object, an empty text, and two that nest too
    // deep. The last is a valid object with its innermost array at level 100, so only the depth
    // check can refuse it; a kMaxDepth above 100 would make it acceptable.
    for (const std::string& bad : {std::string("{"), std::string("[1,2]"), std::string("\"x\""), std::string(""),
                                   std::string(200, '[') + std::string(200, ']'),
                                   "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"}) {
        EXPECT_THROW(serializer.Deserialize(bad), ara::rest::ParseException) << bad.substr(0, 20);
    }
}

// `levels` arrays in a field of the top object, around `inner`: the innermost array sits at level
// `levels` (the top object is level 0), `inner` one below it.
std::string Nested(std::size_t levels, const std::string& inner) {
    // Nested(2, "1") gives {"a":[[1]]}, with the inner array at level 2 and the 1 at level 3. An
    // empty `inner` leaves the innermost array empty.
    return "{\"a\":" + std::string(levels, '[') + inner + std::string(levels, ']') + "}";
}

// An empty object in `levels` objects, each the field "k" of the next: the innermost sits at level
// `levels`.
std::string Objects(std::size_t levels) {
    // Built from the inside out: Objects(2) goes from {} to {"k":{}} to {"k":{"k":{}}}.
    std::string text = "{}";
    for (std::size_t level = 0; level < levels; ++level) text = "{\"k\":" + text + "}";
    return text;
}

constexpr std::size_t kFar = 32000;  // as deep as a body within the size limit can be

// The depth is checked before a document is built; what is refused keeps the reason a full parse
// gives (an invalid text before a text that is no object, both before the depth).
TEST(JsonSerializerTest, RefusesDeepNestingForTheReasonAFullParseGives) {
    // Taken from the serializer so that the cases on both sides of the limit move along when it
    // changes.
    constexpr std::size_t kLimit = ara::rest::serialize::JSONSerializer::kMaxDepth;
    const std::string tooDeep = "JSON nested too deeply";
    const std::string invalid = "invalid JSON text";
    const std::string objects = Objects(kLimit - 1);
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: taken
    };
    // The deepest level taken is kLimit - 1, and plain values count as a level: a 1 inside kLimit
    // - 2 arrays passes, inside kLimit - 1 arrays it does not, though the empty arrays alone
    // would. In "then another field", substr(1) drops the opening brace so that "a" continues the
    // object begun with "b". The invalid cases have their error inside or behind the deep part, so
    // the check must read to the end before it may report the depth; 1e400 is beyond the range of
    // a double.
    const std::vector<Case> cases = {
        {"arrays at the limit", Nested(kLimit - 1, ""), ""},
        {"a value at the limit", Nested(kLimit - 2, "1"), ""},
        {"objects at the limit", objects, ""},
        {"arrays one past", Nested(kLimit, ""), tooDeep},
        {"a value one past", Nested(kLimit - 1, "1"), tooDeep},
        {"an empty object one past", Nested(kLimit - 1, "{}"), tooDeep},
        {"objects one past", "{\"k\":" + objects + "}", tooDeep},
        {"far past", Nested(kFar, ""), tooDeep},
        {"far past, then another field", "{\"b\":1," + Nested(kFar, "").substr(1), tooDeep},
        {"far past and cut short", "{\"a\":" + std::string(kFar, '['), invalid},
        {"far past, a bad token inside", Nested(kFar, "tru"), invalid},
        {"far past, then trailing text", Nested(kFar, "") + "x", invalid},
        {"far past, a number too large inside", Nested(kFar, "1e400"), invalid},
        {"far past in a top array", std::string(kFar, '[') + std::string(kFar, ']'), "JSON text is not an object"},
    };
    const ara::rest::serialize::JSONSerializer serializer;
    for (const auto& c : cases) {
        try {
            const auto tree = serializer.Deserialize(c.text);
            // Reached only when the text was taken, so a case that names an error fails here. In
            // the other direction, an exception for a case with an empty error fails the
            // comparison in the handler.
            EXPECT_EQ(c.error, "") << c.name;
            // ASSERT leaves the whole test, which keeps the next line from dereferencing null but
            // also skips the remaining cases.
            ASSERT_TRUE(tree) << c.name;
            // Comparing with the input works because the accepted texts contain no whitespace,
            // which the serializer does not write either.
            EXPECT_EQ(serializer.Serialize(*tree), c.text) << c.name;
        } catch (const ara::rest::ParseException& e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
}

// A text nested far too deep is refused before a document is built of it: the refusal holds a
// small part of the heap that the document of the same text takes.
TEST(JsonSerializerTest, RefusesAFarTooDeepTextWithoutBuildingIt) {
    const ara::rest::serialize::JSONSerializer serializer;
    // Nested(kFar, "") has 64006 characters. An object level costs six characters instead of two,
    // hence a third of the levels: 10666 * 6 + 2 = 63998.
    for (const std::string& text : {Nested(kFar, ""), Objects(kFar / 3) /* as long */}) {
        const long long document = PeakHeapOf([&] { const auto json = nlohmann::ordered_json::parse(text); });
        const long long refusal =
            PeakHeapOf([&] { EXPECT_THROW(serializer.Deserialize(text), ara::rest::ParseException); });
        // The refusal must stay below an eighth of the document's peak: for a document of 8 MB,
        // below 1 MB. Building even a good part of the tree before refusing would break this.
        EXPECT_LT(refusal * 8, document) << text.substr(0, 8) << ": refusal " << refusal << " B, document " << document
                                         << " B";
    }
}

class Element final : public teka::ServerElement {
public:
    // The base takes the UUID first and the URI second, the reverse of the order here.
    Element(const ara::rest::Uri& uri, const Uuid& uuid, std::string name)
        : ServerElement(uuid, uri, std::move(name)) {}
};

std::shared_ptr<Element> MakeElement() {
    // The same id goes into the path and the element, so the two agree. The element belongs to no
    // resource yet.
    const Uuid id = Uuid::MakeV4();
    return ara::rest::MakeSharedPointer<Element>(MakeUri("/Svc/items/" + id.ToString()), id, "Element");
}

TEST(ObjectTest, DirectWritesChangeTheElementAtOnce) {
    auto sut = MakeElement();
    EXPECT_FALSE(sut->HasField("year"));
    sut->AddField<ogm::Int>("year");
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("year"), 0);
    // The result tells whether the write took place: an equal value is skipped and gives false,
    // unless the last argument forces it.
    EXPECT_TRUE(sut->SetFieldValue<ogm::Int>("year", 2024, false));
    EXPECT_FALSE(sut->SetFieldValue<ogm::Int>("year", 2024, false)) << "unchanged value";
    EXPECT_TRUE(sut->SetFieldValue<ogm::Int>("year", 2024, true)) << "forced";
    EXPECT_TRUE(sut->SetFieldValue<ogm::String>("type", "CurrentAuthenticTime", false)) << "added by the write";
    EXPECT_TRUE(sut->SetFieldValue<ogm::Real>("speed", 326.72L, false));
    EXPECT_TRUE(sut->SetFieldValue<ogm::Bool>("on", true, false));
    EXPECT_TRUE(sut->SetFieldValue<ogm::Array>("list", ogm::Array::FromStrings({"active", "notActive"}), false));
    EXPECT_EQ(sut->GetFieldValue<ogm::String>("type"), "CurrentAuthenticTime");
    // An exact comparison, which holds only if the value is stored as long double; where that type
    // is wider than double, a detour through double would change 326.72.
    EXPECT_EQ(sut->GetFieldValue<ogm::Real>("speed"), 326.72L);
    EXPECT_EQ(sut->GetFieldValue<ogm::Array>("list").Size(), 2U);
    EXPECT_THAT(sut->GetFieldNames(), ::testing::ElementsAre("year", "type", "speed", "on", "list"));
    // A field of another type and a field that is absent are told apart by the exception type.
    EXPECT_THROW(sut->GetFieldValue<ogm::String>("year"), std::invalid_argument);
    EXPECT_THROW(sut->GetFieldValue<ogm::Int>("missing"), std::out_of_range);
    sut->RemoveField("year");
    // The second removal finds nothing and must pass silently.
    sut->RemoveField("year");
    EXPECT_FALSE(sut->HasField("year"));
    sut->SetName("rollingAbilitySwitch");
    EXPECT_EQ(sut->GetName(), "rollingAbilitySwitch");
}

TEST(TransactionTest, StagedChangesTakeEffectOnlyOnCommit) {
    auto sut = MakeElement();
    sut->SetFieldValue<ogm::String>("type", "AuthenticationTime", false);
    sut->SetFieldValue<ogm::Int>("day", 1, false);
    // The returned pointer has to be kept: with false as argument, letting go of it drops the
    // staged changes.
    auto transaction = sut->BeginTransaction(false);
    EXPECT_EQ(sut->GetLatestActiveTransaction(), transaction);
    sut->AddField<ogm::Int>("hour");
    EXPECT_TRUE(sut->SetFieldValue<ogm::Int>("hour", 7, true));
    sut->RemoveField("day");
    // Reads see the pending state, the committed properties stay as they were.
    EXPECT_TRUE(sut->HasField("hour"));
    EXPECT_FALSE(sut->HasField("day"));
    EXPECT_TRUE(transaction->HasField("hour"));
    // A transaction knows only the fields changed through it; "type" exists on the element but was
    // not touched.
    EXPECT_FALSE(transaction->HasField("type"));
    EXPECT_EQ(transaction->GetFieldValue<ogm::Int>("hour"), 7);
    // GetFieldNames lists the committed fields, unlike HasField: "day" is still there and "hour"
    // is not yet.
    EXPECT_THAT(sut->GetFieldNames(), ::testing::ElementsAre("type", "day"));
    EXPECT_TRUE(transaction->Commit());
    EXPECT_FALSE(transaction->IsOpen());
    EXPECT_EQ(sut->GetLatestActiveTransaction(), nullptr);
    EXPECT_THAT(sut->GetFieldNames(), ::testing::ElementsAre("type", "hour"));
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("hour"), 7);
    EXPECT_FALSE(transaction->Commit()) << "a transaction commits once";
}

TEST(TransactionTest, ReleaseDiscardAndAutoCommit) {
    auto sut = MakeElement();
    {
        // The end of the scope releases the last pointer held here, and that alone must end the
        // transaction, so the element may not keep it alive.
        auto released = sut->BeginTransaction(false);
        sut->SetFieldValue<ogm::Int>("value", 1, false);
    }
    EXPECT_FALSE(sut->HasField("value")) << "released without commit";
    auto discarded = sut->BeginTransaction(false);
    EXPECT_FALSE(discarded->HasField("value")) << "a transaction begins empty after one was released";
    sut->SetFieldValue<ogm::Int>("value", 2, false);
    // Discard closes the transaction although the pointer still exists, so the next write goes
    // straight to the element.
    discarded->Discard();
    EXPECT_FALSE(sut->HasField("value"));
    sut->SetFieldValue<ogm::Int>("value", 3, false);
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("value"), 3) << "no open transaction: written at once";
    {
        // With true, releasing the pointer commits: the value goes from 3 to 4 at the end of the
        // scope.
        auto automatic = sut->BeginTransaction(true);
        sut->SetFieldValue<ogm::Int>("value", 4, false);
    }
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("value"), 4);
    // Writes go to the latest open transaction only.
    auto older = sut->BeginTransaction(false);
    auto newer = sut->BeginTransaction(false);
    sut->SetFieldValue<ogm::Int>("value", 5, false);
    EXPECT_FALSE(older->HasField("value"));
    // Nothing was staged in the older one, so this commit leaves the committed value at 4; the 5
    // read next is still only pending in the newer one.
    older->Commit();
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("value"), 5) << "pending in the newer one";
    // Dropped without a commit, the newer transaction takes its 5 with it and the committed 4
    // shows again.
    newer.reset();
    EXPECT_EQ(sut->GetFieldValue<ogm::Int>("value"), 4);
}

class Resource final : public teka::ServerResource {
public:
    // The id is derived from the path, so each Resource made here has the same one.
    Resource() : ServerResource(Uuid::MakeV5("/Svc/items"), MakeUri("/Svc/items"), "items") {}
};

TEST(TreeTest, IsNewFollowsTheResource) {
    auto resource = std::make_shared<Resource>();
    auto service = ara::rest::MakeSharedPointer<teka::ServerService>(Uuid(), MakeUri("/Svc"), "Svc");
    service->Add(resource);
    // Adding the same object again is ignored, for resources as for elements below; the sizes stay
    // at 1.
    service->Add(resource);
    EXPECT_EQ(service->GetResources().size(), 1U);
    auto sut = MakeElement();
    EXPECT_TRUE(sut->IsNew());
    resource->Add(sut);
    resource->Add(sut);
    EXPECT_FALSE(sut->IsNew());
    EXPECT_EQ(resource->GetElements().size(), 1U);
    EXPECT_EQ(resource->FindElement(sut->GetUuid()), sut);
    // A fresh random id matches no element, so this removal must leave the list and the element's
    // state alone.
    resource->Remove(Uuid::MakeV4());
    EXPECT_FALSE(sut->IsNew()) << "removing an absent element changes nothing";
    // Removal goes by UUID. The element itself lives on through `sut`, which is why its state can
    // still be asked for.
    resource->Remove(sut->GetUuid());
    EXPECT_TRUE(sut->IsNew());
    EXPECT_TRUE(resource->GetElements().empty());
    // This is the resource's member, not the free function above. Resource does not override it,
    // so the base implementation is what runs.
    auto made = resource->MakeElement(Uuid::MakeV4(), MakeUri("/Svc/items/x"), "made");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), "made");
}

}  // namespace
