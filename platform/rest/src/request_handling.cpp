// The default request handling of the endpoints: POST validated against the interface
// description, applied to the committed properties and put back when the post-update step
// refuses it.
#include <string>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

namespace ogm = ara::rest::ogm;

// Points to the object whose post-update callback is running on this thread, and tl_Notified
// records whether Server::Notify was called for it. Being thread-local, a Notify from another
// thread is not counted.
thread_local const ObjectState* tl_Updating = nullptr;
thread_local bool tl_Notified = false;

// A null object gives null, so lookups can be nested without a check at each level.
const ogm::Object* ObjectField(const ogm::Object* object, std::string_view name) {
    return object ? ogm::As<ogm::Object>(object->GetField(name)) : nullptr;
}

// The description of a resource: the value of the text's single key, or the text itself.
const ogm::Object* ResourceDescription(const ogm::Object* spec) {
    if (spec == nullptr) return nullptr;
    // Both {"endpoints": ...} and {"x": {"endpoints": ...}} are accepted, the second being
    // unwrapped through its single key. A text with several keys and no "endpoints" has no
    // description.
    if (spec->HasField("endpoints")) return spec;
    if (spec->Size() == 1) return ogm::As<ogm::Object>(&spec->GetFields().front().GetValue());
    return nullptr;
}

// Null means that the description offers no POST on elements, which ServePost answers with 405.
const ogm::Object* FindPostSpec(const ogm::Object* resourceSpec) {
    return ObjectField(ObjectField(ObjectField(ResourceDescription(resourceSpec), "endpoints"), "element"), "post");
}

// The properties a POST may carry and the required ones: from the POST description (directly or
// under "parameters"), else from the element model.
void WritableProperties(const ogm::Object* post, const ogm::Object* resourceSpec, const ogm::Object** properties,
                        const ogm::Array** required) {
    *properties = ObjectField(post, "properties");
    *required = ogm::As<ogm::Array>(post->GetField("required"));
    // Entries given directly win. The two are looked up independently, so the properties may come
    // from one place and the required list from the other.
    if (const ogm::Object* parameters = ObjectField(post, "parameters")) {
        if (*properties == nullptr) *properties = ObjectField(parameters, "properties");
        if (*required == nullptr) *required = ogm::As<ogm::Array>(parameters->GetField("required"));
    }
    if (*properties == nullptr) {
        *properties = ObjectField(ObjectField(ResourceDescription(resourceSpec), "model"), "properties");
    }
}

bool TypeMatches(const ogm::Node& value, const ogm::String* type) {
    // Without a type any value passes, while a type name not listed below refuses every value.
    if (type == nullptr) return true;
    const std::string& t = type->GetValue();
    const ogm::Kind kind = value.GetKind();
    if (t == "string") return kind == ogm::Kind::kString;
    // An Int also satisfies "number", but a Real does not satisfy "integer", even when its value
    // is whole.
    if (t == "integer") return kind == ogm::Kind::kInt;
    if (t == "number") return kind == ogm::Kind::kInt || kind == ogm::Kind::kReal;
    if (t == "boolean") return kind == ogm::Kind::kBool;
    if (t == "array") return kind == ogm::Kind::kArray;
    if (t == "object") return kind == ogm::Kind::kObject;
    return false;
}

long double NumberOf(const ogm::Node& value) {
    if (const auto* i = ogm::As<ogm::Int>(&value)) return static_cast<long double>(i->GetValue());
    if (const auto* r = ogm::As<ogm::Real>(&value)) return r->GetValue();
    // A bound in the description that is neither Int nor Real ends up here and counts as 0.
    return 0;
}

bool InAllowedRange(const ogm::Node& value, const ogm::Object& property) {
    // Applies to values of every kind; a number must pass both this list and the bounds below.
    if (const auto* allowed = ogm::As<ogm::Array>(property.GetField("enum"))) {
        bool found = false;
        for (std::size_t i = 0; i < allowed->Size() && !found; ++i) found = allowed->At(i).Equals(value);
        if (!found) return false;
    }
    const ogm::Kind kind = value.GetKind();
    if (kind == ogm::Kind::kInt || kind == ogm::Kind::kReal) {
        const long double number = NumberOf(value);
        // Only NaN differs from itself. Both comparisons below would be false for it, so without
        // this line it would pass any bounds.
        if (number != number) return false;
        const ogm::Node* minimum = property.GetField("minimum");
        const ogm::Node* maximum = property.GetField("maximum");
        // The bounds are inclusive: with minimum 0 and maximum 100, both 0 and 100 pass and 101 is
        // refused.
        if (minimum && number < NumberOf(*minimum)) return false;
        if (maximum && number > NumberOf(*maximum)) return false;
    }
    return true;
}

// Validation against the interface description, after the element's own pre-update check.
bool ValidateUpdate(const ogm::Object& body, const ogm::Object* post, const ogm::Object* resourceSpec,
                    ServerReply& reply) {
    const ogm::Object* properties = nullptr;
    const ogm::Array* required = nullptr;
    WritableProperties(post, resourceSpec, &properties, &required);
    // Missing parameters are reported before any field is looked at, and the first failure ends
    // the validation.
    if (required != nullptr) {
        for (std::size_t i = 0; i < required->Size(); ++i) {
            const auto* name = ogm::As<ogm::String>(&required->At(i));
            if (name != nullptr && !body.HasField(name->GetValue())) {
                reply.SendError("Conflict: required parameter(s) missing", 409);
                return false;
            }
        }
    }
    for (const auto& field : body.GetFields()) {
        // An "id" may be sent along unchecked, because ApplyUpdate skips it.
        if (field.GetName() == "id") continue;
        const ogm::Object* property = ObjectField(properties, field.GetName());
        // "uri" is refused even if the description lists it. When no properties were found at all,
        // every field except "id" is refused.
        if (property == nullptr || field.GetName() == "uri") {
            reply.SendError("Conflict: not allowed parameter(s) included", 409);
            return false;
        }
        if (!TypeMatches(field.GetValue(), ogm::As<ogm::String>(property->GetField("type")))) {
            reply.SendError("Bad Message", 400);
            return false;
        }
        if (!InAllowedRange(field.GetValue(), *property)) {
            reply.SendError("Bad Request: value not in allowed range", 400);
            return false;
        }
    }
    return true;
}

}  // namespace

void NoteNotified(const ObjectState* state) noexcept {
    if (state != nullptr && state == tl_Updating) tl_Notified = true;
}

bool ApplyUpdate(XObjectEndpoint& node, const ogm::Object& update) {
    // Written to the committed properties directly: an update must not land in a transaction
    // that a sampling pass has open on the element at this moment.
    bool changed = false;
    std::lock_guard lock(node.State()->mutex);
    for (const auto& field : update.GetFields()) {
        if (field.GetName() == "id" || field.GetName() == "uri") continue;
        // The name lives in the state and not among the fields, hence its own branch; a value that
        // is not a string is passed over.
        if (field.GetName() == "name") {
            if (const auto* text = ogm::As<ogm::String>(&field.GetValue())) {
                changed = changed || node.State()->name != text->GetValue();
                node.State()->name = text->GetValue();
            }
            continue;
        }
        // The call comes before the || so that each field is written even after an earlier one has
        // changed.
        changed = ApplyLocked(*node.State(), field.GetName(), field.GetValue().Clone(), false) || changed;
    }
    return changed;
}

// Finds the description, asks the pre-update callback, validates, saves the old values, applies
// the new ones and runs the post-update callback. Then it either restores what was saved or
// publishes and replies. Nothing is written before the validation has passed.
void ServePost(XObjectEndpoint& node, const ogm::Object& body, ServerReply& reply) {
    std::shared_ptr<ObjectState> resourceState;
    {
        std::lock_guard lock(node.State()->mutex);
        resourceState = node.State()->parent.lock();
    }
    std::shared_ptr<const ogm::Object> resourceSpec;
    // Only an element with a living parent gets a description; any other node keeps null and is
    // answered with 405.
    if (resourceState && dynamic_cast<ServerElement*>(&node) != nullptr) {
        std::lock_guard lock(resourceState->mutex);
        resourceSpec = resourceState->spec;
    }
    const ogm::Object* post = FindPostSpec(resourceSpec.get());
    if (post == nullptr) {
        reply.SendError("Method Not Allowed", 405);
        return;
    }
    ObjectState& state = *node.State();
    // Another POST between saving and restoring would otherwise be undone by this one's rollback.
    // A callback must not post to the same object on this thread, as the mutex is not recursive.
    std::lock_guard update(state.updateMutex);
    ServerXObject::PreUpdateCallback preUpdate;
    BaseXObject::PostUpdateCallback postUpdate;
    BaseXObject::CheckedPostUpdateCallback checkedPostUpdate;
    {
        // Copied so that the callbacks run without the object's mutex and can use its getters and
        // setters, which take it.
        std::lock_guard lock(state.mutex);
        preUpdate = state.preUpdate;
        postUpdate = state.postUpdate;
        checkedPostUpdate = state.checkedPostUpdate;
    }
    auto self = node.shared_from_this();
    if (preUpdate && !preUpdate(self, body, reply)) {
        if (!reply.IsSent()) reply.SendError("Bad Request", 400);
        return;
    }
    // The callback agreed but has already answered, so its reply stands and nothing is applied.
    if (reply.IsSent()) return;
    if (!ValidateUpdate(body, post, resourceSpec.get(), reply)) return;

    // What the update overwrites, to put back when the post-update step refuses it.
    std::vector<std::pair<std::string, std::unique_ptr<ogm::Node>>> previous;
    std::string previousName;
    {
        std::lock_guard lock(state.mutex);
        previousName = state.name;
        for (const auto& field : body.GetFields()) {
            // The committed value is saved because that is what ApplyUpdate overwrites. If level
            // is 3 and the body sets 7, then 3 is kept; if level does not exist, null is kept, and
            // restoring null removes it again.
            const ogm::Node* current = FindCommittedLocked(state, field.GetName());
            previous.emplace_back(field.GetName(), current ? current->Clone() : nullptr);
        }
    }
    // Applied before the post-update callback, which therefore sees the new values.
    const bool changed = node.OnUpdate(body);

    tl_Updating = &state;
    tl_Notified = false;
    bool refused = false;
    try {
        if (checkedPostUpdate) {
            checkedPostUpdate(self, reply);
        } else if (postUpdate) {
            postUpdate(self);
        }
        // A callback refuses either through an error reply or by throwing.
        refused = reply.HasError();
    } catch (const std::exception& e) {
        Log().LogError() << "REST post-update callback failed:" << std::string(state.uri.GetPath()) << e.what();
        refused = true;
    } catch (...) {
        Log().LogError() << "REST post-update callback failed:" << std::string(state.uri.GetPath());
        refused = true;
    }
    // Read before the reset below, which keeps a later Notify on this thread from being credited
    // to this update.
    const bool notified = tl_Notified;
    tl_Updating = nullptr;
    tl_Notified = false;

    if (refused) {
        std::lock_guard lock(state.mutex);
        // Only properties named in the request are put back, and no event is sent for it. The name
        // is restored separately, as it is not among the fields.
        for (auto& [name, value] : previous) {
            if (name == "id" || name == "uri" || name == "name") continue;
            ApplyLocked(state, name, std::move(value), false);
        }
        state.name = previousName;
        if (!reply.IsSent()) reply.SendError("Internal Server Error", 500);
        return;
    }
    // Rendered after the callback, so the reply and the event include what the callback itself
    // changed.
    const std::string rendered = Dump(Render(state));
    // A POST that repeats the stored values is answered normally but sends no event.
    if (changed && !notified) PublishChange(node.State(), "update", rendered);
    reply.Send(rendered);
}

}  // namespace detail
}  // namespace teka
