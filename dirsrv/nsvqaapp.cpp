// Volatile entries from the MIS's agent table and application instances.
#include "nsvqaapp.h"

#include "ns_globals.h"
#include "nsaettab.h"
#include "protoad/protoad.h"
#include "toolkit/mitreqm.h"
#include "vqa/album.h"
#include "vqa/except.h"
#include "vqa/oid_registry.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Created by the first get_raw_sap call and deleted by disconnect_cb. vqa_raw_event_cb takes a
// null here as a sign that there is no session to serve and drops the event.
AETVqaApp* AETVqaApp::the_obj = nullptr;
Platform* AETVqaApp::qx = nullptr;
int AETVqaApp::mis_connected = 0;
AETTable* AETVqaApp::tab_obj = nullptr;
// Maps an object's name to the title its entry was made under. unload_aet relies on it to get from
// a deleted object, known then only by name, to the title to take away.
std::map<std::string, Oid> AETVqaApp::cache_list;
// The largest size cache_list has reached, updated after an insertion in load_aet_addresses and
// written to the log by raw_event_cb.
int AETVqaApp::high_count = 0;
int AETVqaApp::low_count = 0;
Album* AETVqaApp::agents_album = nullptr;
Album* AETVqaApp::aois_album = nullptr;
const char* const AETVqaApp::cmip_agent_oc = "\"RU VIR\":cmipAgent";
const char* const AETVqaApp::cmip_agent_entity_oc = "\"QX CMIPAGENT ENTITY\":cmipAgentEntity";
const char* const AETVqaApp::aoi_oc = "\"QX GMI\":qxApplicationInstance";

namespace {

const Oid object_creation_oid("2.9.3.2.10.6");
const Oid object_deletion_oid("2.9.3.2.10.7");
const Oid attribute_value_change_oid("2.9.3.2.10.1");
// Stands for "no title given": load_cmip treats an applicationEntityTitle with this value like an
// absent one and makes up a title from the agent's identifier instead.
const Oid no_title("1.1.1.1");
constexpr const char* stars = "********************************************************\n";
// The host of the placeholder address of application instances.
constexpr const char* aoi_placeholder_host = "localhost";

Oid class_oid(const char* name) {
    Oid oid;
    (void)OidNameRegistry::find_oid_by_name(name, oid);
    return oid;
}

std::string text_of(Image& image, const char* attr) {
    return image.get_str(DataUnit(attr)).str();
}

// Goes to stderr to show an administrator what a rejected object held. Names are cut after the
// last colon, so "QX GMI":qxApplicationID is listed as qxApplicationID, while values are printed
// in their text form.
void dump_attributes(Image& image) {
    std::fputs("Attribute\tValue\n---------\t-----\n", stderr);
    for (int i = 0; i < image.num_attributes(); ++i) {
        std::string name = image.attribute_name(i).str();
        const std::size_t colon = name.rfind(':');
        if (colon != std::string::npos)
            name = name.substr(colon + 1);
        std::string value = image.get_str(image.attribute_name(i)).str();
        std::fprintf(stderr, "%s: \t%s \n", name.c_str(), value.c_str());
    }
    std::fputs("\n\n", stderr);
}

// False both for an attribute that is not there and for one that does not decode as an integer. In
// the second case the caller cannot count on out keeping its default.
bool int_attr(Image& image, const char* name, std::int32_t& out) {
    Asn1Value v;
    return extract_im_attr_asn(image, DataUnit(name), v) && v.decode_int(out);
}

// An entry that names its adapter's address and a network address but no selector at all: a
// daemon's own entry, written by the agent toolkit.
bool is_adapter_entry(Image& image) {
    // One selector that is filled in is enough to say no. Such a half-complete entry then goes on
    // to load_cmip, where make_agentAddressInfo finds the other parts missing and it is reported
    // as bad data.
    for (const char* selector : {"presentationSelector", "sessionSelector", "transportSelector"})
        if (!text_of(image, selector).empty())
            return false;
    return image.get_raw(DataUnit("mpaAddressInfo")).has_value() &&
           !text_of(image, "networkSAP").empty();
}

} // namespace

// Returns 1 with the value in out, or 0 with out untouched, so a caller may test the result and
// still hold the empty value it declared.
int extract_im_attr_asn(Image& image, const DataUnit& name, Asn1Value& out) {
    Morf m = image.get_raw(name);
    if (!m.has_value()) {
        NS_error.print(152, "Error in executing action %s.\n", image.get_error_string());
        return 0;
    }
    out = m.get_value();
    return 1;
}

// Joins the four parts in the fixed order presentation, session, transport, network: values P, S,
// T and N give "{P,S,T,N}". All four are required; if one is empty the result is 0 and out keeps
// what it had.
int make_agentAddressInfo(Image& image, DataUnit& out) {
    static const char* const parts[] = {"presentationSelector", "sessionSelector",
                                        "transportSelector", "networkSAP"};
    std::string text = "{";
    for (int i = 0; i < 4; ++i) {
        const std::string v = text_of(image, parts[i]);
        if (v.empty())
            return 0;
        text += (i ? "," : "") + v;
    }
    out = DataUnit(text + "}");
    return 1;
}

AETVqaApp::AETVqaApp() {
    mis_connected = 0;
    const char* env = std::getenv("QX_MIS_DEFAULT_HOST");
    const std::string host = env ? env : "localhost";
    qx = new Platform(DataUnit("QX"), DataUnit(""));
    // The constructor does not return until the MIS accepts the connection: it tries again every
    // 60 seconds without limit, clearing the previous error first. The first caller of get_raw_sap
    // is therefore held up for as long as the MIS is away.
    while (!qx->connect(DataUnit(host), DataUnit("qx_dirsrv"))) {
        NS_error.print(109, "ERROR: Unable to connect to mis %s \n", qx->get_error_string());
        qx->reset_error();
        sleep(60);
    }
    NS_log.print("Connected to mis %s \n", host.c_str());
    mis_connected = 1;
}

// The connection is made on first use. Other methods use qx without a check, so this has to run
// before load_mis_data.
MessageSAP* AETVqaApp::get_raw_sap() {
    if (!the_obj)
        the_obj = new AETVqaApp;
    return qx->get_raw_sap();
}

// Walks the whole map, since it is keyed by object name and not by title; the cost grows with the
// number of mirrored objects.
bool AETVqaApp::holds_title(const Oid& title) {
    for (const auto& [name, t] : cache_list)
        if (t == title)
            return true;
    return false;
}

// Needs the connection from get_raw_sap. Existing objects are loaded first, then the event filter
// is set and the callbacks registered. A failure in the steps after loading ends the process,
// because the mirrors would no longer follow the MIS.
int AETVqaApp::load_mis_data() {
    if (!load_mis_agents() || !load_mis_aois())
        return 0;
    sleep(1);
    // Events whose object is an agent or an agent entity, named by the identifiers the
    // repository gives the two classes.
    const std::string filter = "or:{item:equality:{globalForm:{2 9 3 2 7 60}, { " +
                               class_oid(cmip_agent_oc).blank_text() +
                               " }},item:equality:{globalForm:{2 9 3 2 7 60}, { " +
                               class_oid(cmip_agent_entity_oc).blank_text() + " }} }";
    if (!qx->replace_discriminator(DataUnit(filter))) {
        NS_error.print(110, "ERROR: Error in special processing of vqa events %s\n",
                       qx->get_error_string());
        std::exit(1);
    }
    if (!qx->when(DataUnit(Platform::RAW_EVENT), vqa_raw_event_cb, nullptr) ||
        !qx->when(DataUnit(Platform::DISCONNECTED), disconnect_cb, nullptr)) {
        NS_error.print(113, "Load MIS error: %s\n", qx->get_error_string());
        std::exit(1);
    }
    // The attribute is set on the local image first and reaches the MIS with store(), so both
    // calls have to succeed.
    Image app(qx->get_prop(DataUnit("APPLICATION_OBJNAME")), DataUnit(), Platform::def_platform);
    if (!app.set_str(DataUnit("qxSpecialEvents"), DataUnit("{accessControlEvent}"), REPLACE) ||
        !app.store()) {
        NS_error.print(113, "Load MIS error: %s\n", app.get_error_string());
        std::exit(1);
    }
    return 1;
}

namespace {

// Does not return on failure but ends the process, so callers use the album without a null check.
// The tracking and image properties are set before derive(), which fills the album. The caller
// keeps the pointer; nothing here deletes it.
Album* derive_album(const char* name, const std::string& derivation) {
    auto* album = new Album(DataUnit(name), Platform::def_platform);
    album->set_prop(DataUnit("TRACKMODE"), DataUnit("TRACK"));
    album->set_prop(DataUnit("AUTOIMAGE"), DataUnit("YES"));
    NS_log.print("Derivation is %s \n", derivation.c_str());
    if (!album->set_derivation(DataUnit(derivation))) {
        NS_error.print(111, "ERROR: Error in setting derivation for agent objects %s\n",
                       album->get_error_string());
        std::exit(1);
    }
    if (!album->derive()) {
        NS_error.print(112, "ERROR in deriving agent objects %s\n", album->get_error_string());
        std::exit(1);
    }
    return album;
}

} // namespace

int AETVqaApp::load_mis_agents() {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "agentTableType=\"CMIP\"/LV(1)/CMISFilter( or: { "
                  "item:equality:{objectClass,%s},item:equality:{objectClass,%s} } )",
                  cmip_agent_oc, cmip_agent_entity_oc);
    // The derivation picks objects of either class one level below the CMIP agent table. They
    // arrive mixed in one album, which is why the loop has to look at the class of each image.
    Album* album = agents_album = derive_album("Agents", text);
    const Oid agent = class_oid(cmip_agent_oc), entity = class_oid(cmip_agent_entity_oc);
    for (AlbumImage* im = album->first_image(); im; im = im->next_image()) {
        // An object that already has an entry is passed over, so running the load again does not
        // push its change twice.
        if (cache_list.count(im->get_objname().str()))
            continue;
        // The daemons' own entries (this server's among them) are reached through their
        // adapter port and name no presentation address: there is nothing to mirror, and they
        // are no bad data.
        if (is_adapter_entry(*im))
            continue;
        Oid cls;
        (void)im->object_class().decode_oid(cls);
        // Stays null when the object was loaded. A bad object is reported and dumped, but the loop
        // goes on, so one faulty agent does not keep the others out of the table.
        const char* why = nullptr;
        if (cls == agent) {
            if (!load_agent(*im))
                why = "Agent bad data";
        } else if (cls == entity) {
            if (!load_agent_entity(*im))
                why = "Agent bad data";
        } else {
            why = "Internal error";
        }
        if (why) {
            NS_error.print(112, "ERROR in deriving agent objects %s\n", why);
            dump_attributes(*im);
        }
    }
    return 1;
}

// Works like load_mis_agents on the application instances below the MIS subsystem, with a single
// class and therefore no dispatch. A rejected instance is reported and the rest still load.
int AETVqaApp::load_mis_aois() {
    char text[512];
    std::snprintf(text, sizeof text,
                  "subsystemId=\"QX-MIS\"/LV(1)/CMISFilter( item:equality:{objectClass,%s})",
                  aoi_oc);
    Album* album = aois_album = derive_album("AOIs", text);
    for (AlbumImage* im = album->first_image(); im; im = im->next_image()) {
        if (!load_aoi(*im)) {
            NS_error.print(112, "ERROR in deriving agent objects %s\n", "Object Instance bad data");
            dump_attributes(*im);
        }
    }
    return 1;
}

int AETVqaApp::load_agent(Image& image) {
    return load_cmip(image, false);
}
int AETVqaApp::load_agent_entity(Image& image) {
    return load_cmip(image, true);
}

// Builds the entity address from the selectors and the adapter address from mpaAddressInfo,
// chooses a title, and hands all three to load_aet_addresses. Returns 0 for unusable attributes.
// The result 1 does not promise an entry: an agent for which no title can be made up is left out
// without being reported as bad.
int AETVqaApp::load_cmip(Image& image, bool entity_class) {
    // -1 means "not given". An agent entity must still carry all three attributes, but a value of
    // -1 keeps that one out of the trailer built below.
    std::int32_t ae_invoke = -1, ae_qualifier = -1, ap_invoke = -1;
    if (entity_class && (!int_attr(image, "aeInvokeId", ae_invoke) ||
                         !int_attr(image, "aeQualifier", ae_qualifier) ||
                         !int_attr(image, "apInvokeId", ap_invoke)))
        return 0;
    DataUnit paddr_text;
    if (!make_agentAddressInfo(image, paddr_text))
        return 0;
    Address entity;
    AETStoreImpl::convert_null_addr_to_def_mpa(
        Address(ADDR_WORD_ENTITY, ADDR_FORM_TEXT, paddr_text), entity);
    Asn1Value tag_value;
    std::uint32_t tag = 0;
    if (!extract_im_attr_asn(image, DataUnit("agentAddressTag"), tag_value) ||
        !tag_value.decode_unsigned(tag))
        return 0;
    // Comes after the conversion, which writes the whole of entity: the form set there as text has
    // to give way to the agent's own tag.
    entity.set_form(tag);
    Asn1Value agent_id;
    if (!extract_im_attr_asn(image, DataUnit("agentId"), agent_id))
        return 0;
    // The identifier may be an object identifier or a string. The string form is decoded now so
    // that a value of any other kind is rejected before the addresses are worked out.
    std::string id_text;
    if (agent_id.tag() != TAG_OID && !agent_id.decode_string(id_text))
        return 0;
    Asn1Value aet_value;
    // Optional at this point: its absence is noted in has_aet and matters only for a trailer or
    // for the choice of title.
    const bool has_aet = extract_im_attr_asn(image, DataUnit("applicationEntityTitle"), aet_value);
    Asn1Value mpa_value;
    Address mpa;
    if (!extract_im_attr_asn(image, DataUnit("mpaAddressInfo"), mpa_value) ||
        decode_mpa_address(mpa_value, mpa) != 1)
        return 0;
    mpa.set_form(ADDR_FORM_TEXT);
    DataUnit encoded;
    if (create_paddr(paddr_text, encoded) != 1)
        return 0;
    PaddrParts parts;
    // The adapter address is passed through the conversion only if the encoded selectors cannot be
    // split into their parts. Otherwise it stays as decoded from the attribute.
    if (break_up_paddr(encoded, parts) != 1) {
        Address out;
        AETStoreImpl::convert_null_addr_to_def_mpa(mpa, out);
        mpa = out;
    }
    // With this tag the entity's address also carries its title and identifiers, so an entity
    // without a title is refused here, although one with another tag could have a title made up.
    if (entity_class && tag == ADDR_FORM_TRAILER) {
        if (!has_aet)
            return 0;
        Asn1Value seq;
        seq.start_construct(TAG_SEQ);
        seq.add_component(aet_value);
        // Each number is the context tag its value gets in the sequence, after the title. With
        // qualifier 7 and both invoke identifiers -1, the sequence holds the title and one item,
        // tag 1 with value 7.
        const std::pair<std::int32_t, std::uint32_t> extras[] = {
            {ae_qualifier, 1}, {ap_invoke, 2}, {ae_invoke, 3}};
        for (const auto& [v, n] : extras) {
            if (v == -1)
                continue;
            Asn1Value item;
            item.encode_int(TAG_CONT(n), v);
            seq.add_component(item);
        }
        DataUnit with;
        if (attach_trailer(entity.value(), seq.encoding(), with, 9, ADDR_FORM_TRAILER,
                           ADDR_FORM_TRAILER) != 1)
            return 0;
        entity.set_value(with);
        entity.set_form(ADDR_FORM_TRAILER);
    }
    // The order of choice is an agentId that is itself an object identifier, then a usable
    // applicationEntityTitle, then a title made up from the agentId string.
    Oid title;
    if (agent_id.tag() == TAG_OID) {
        if (!agent_id.decode_oid(title))
            return 0;
    } else {
        Oid aet;
        if (has_aet && aet_value.tag() == TAG_OID)
            (void)aet_value.decode_oid(aet);
        if (!aet.empty() && !(aet == no_title)) {
            title = aet;
        } else if (!AETGlobals::make_up_aetitle(id_text.c_str(), 0, title)) {
            return 1; // left out
        }
    }
    return load_aet_addresses(image.get_objname(), title, entity, mpa);
}

// Enters a placeholder address for an application instance, and only where nothing better is
// known. The result 0 means bad data or a failed lookup; 1 also covers the cases where no entry is
// needed.
int AETVqaApp::load_aoi(Image& image) {
    std::uint32_t number = 0;
    std::string type;
    bool have_number = false, have_type = false;
    for (int i = 0; i < image.num_attributes(); ++i) {
        const std::string name = image.attribute_name(i).str();
        const Asn1Value v = image.attribute_value(i).get_value();
        // Attribute names carry their document's prefix, so they are matched by substring. Each
        // flag records whether the value decoded, not merely whether the attribute was there.
        if (name.find("qxApplicationID") != std::string::npos)
            have_number = v.decode_unsigned(number);
        else if (name.find("qxApplicationType") != std::string::npos)
            have_type = v.decode_string(type);
    }
    NS_trace.print("load_aoi: application %s number %u type %s\n", have_number ? "with" : "without",
                   number, have_type ? type.c_str() : "-");
    if (!have_number || !have_type)
        return 0;
    Address placeholder;
    if (build_cmot_config_address(nullptr, aoi_placeholder_host, 6666, placeholder) != 1)
        return 0;
    Oid type_title;
    if (!AETGlobals::make_up_aetitle(type.c_str(), 0, type_title))
        return 0;
    DataUnit value;
    AETNames::PersistType any = AETNames::t_any;
    AETNames::NS_Result result = 0;
    if (!AET_names_p->get_aetitle(type_title, result, value, &any))
        return 0;
    // An entry for the application type as a whole, made with instance number 0, is taken to be
    // enough, and the single instance gets none.
    if (result == AETNames::r_found)
        return 1;
    Oid title, push_pattern;
    if (!AETGlobals::make_up_aetitle(type.c_str(), static_cast<long>(number), title) ||
        !AETGlobals::make_up_aetitle("qx_evdist", -1, push_pattern))
        return 0;
    // An event-distribution server enters its own address; a placeholder would only draw
    // pushes to a port nobody listens on.
    if (push_pattern.is_prefix_of(title))
        return 1;
    // Nor does a placeholder take the place of an address that is there.
    DataUnit present;
    // The lookup writes the type it found back into this variable, so it is set to "any" again
    // before the next call.
    any = AETNames::t_any;
    if (!AET_names_p->get_aetitle(title, result, present, &any))
        return 0;
    if (result == AETNames::r_found)
        return 1;
    return load_aet_addresses(image.get_objname(), title, placeholder, Address());
}

// The common end of agents and application instances: encodes the record, compares it with what
// the title has now, stores it as a volatile entry, notes the object in cache_list and pushes the
// change. Returns 0 if encoding, lookup or storing fails, before cache_list gains the object and
// before anything is pushed.
int AETVqaApp::load_aet_addresses(const DataUnit& objname, const Oid& aet, const Address& entity,
                                  const Address& mpa) {
    Asn1Value key;
    key.encode_oid(TAG_OID, aet);
    const DataUnit value = AETCache::encode(entity, mpa, {});
    if (value.empty())
        return 0;
    // The bounds a set has hold for the mirrors too: an agent's attributes are a user's input.
    if (aet.num_arcs() > AETTable::max_title_arcs || value.length() > AETTable::max_record) {
        NS_error.write(("qx_dirsrv: no entry for " + objname.str().substr(0, 200) +
                        ": its title (" + std::to_string(aet.num_arcs()) + " arcs) or record (" +
                        std::to_string(value.length()) + " bytes) is beyond the bounds\n")
                           .c_str());
        // Nor does the entry it had before stay behind.
        (void)unload_aet(objname);
        // Answers 1 because the message above has already named the object; 0 would make the
        // loaders report and dump it as bad data as well.
        return 1;
    }
    DataUnit old;
    AETNames::PersistType type = AETNames::t_any;
    AETNames::NS_Result result = 0;
    if (!AET_names_p->get_aetitle(aet, result, old, &type))
        return 0;
    Asn1Value change;
    if (result != AETNames::r_found) {
        if (!AET_names_p->add_aetitle(aet, result, value, AETNames::t_volatile))
            return 0;
        AETTable::init_change_notif_info(key, AETNames::t_volatile, nullptr, &value, change);
    } else if (old == value) {
        // The same value again, as after an attribute change that does not touch the address:
        // nothing is stored and no server is sent an update.
        return 1;
    } else if (type == AETNames::t_persistent) {
        // A user's stored entry: the mirror stands over it while the object exists, and the
        // record stays for when it goes.
        if (!tab_obj || !tab_obj->store || !tab_obj->store->mirror(aet, value))
            return 0;
        AETTable::init_change_notif_info(key, AETNames::t_volatile, &old, &value, change);
    } else {
        NS_debug.print("load_aoi:Warn: Below Oid has been replaced\n%s\n", aet.dotted().c_str());
        // The title passes to the object being loaded, so the earlier holder loses its row. If
        // objects A and B both give title T and B loads last, a later delete of A finds no row in
        // unload_aet and leaves B's entry standing.
        for (auto it = cache_list.begin(); it != cache_list.end(); ++it) {
            if (it->second == aet) {
                cache_list.erase(it);
                break;
            }
        }
        if (!AET_names_p->set_aetitle(aet, result, value, AETNames::t_volatile))
            return 0;
        AETTable::init_change_notif_info(key, AETNames::t_volatile, &old, &value, change);
    }
    cache_list[objname.str()] = aet;
    if (static_cast<int>(cache_list.size()) > high_count)
        high_count = static_cast<int>(cache_list.size());
    // The handler and table may not be set yet during an early load; the entry is then stored
    // without a push.
    if (!change.empty() && MT_mis_handler && tab_obj) {
        ExceptionFrame push;
        ScribListEntry::send_to_all(*MT_mis_handler, *tab_obj, change);
    }
    return 1;
}

int AETVqaApp::unload_agent(Image& image) {
    return unload_aet(image.get_objname());
}

// An object without a row, such as one that was left out, is no error and gives 1. Otherwise the
// row goes, the mirror is taken away, and the servers are told what the title resolves to now.
int AETVqaApp::unload_aet(const DataUnit& objname) {
    NS_trace.write("unload_aet:\n");
    auto it = cache_list.find(objname.str());
    if (it == cache_list.end()) {
        NS_trace.print("unload_aet:Warn: No AET entry for AOI %s\n", objname.str().c_str());
        return 1;
    }
    // A copy, because erasing the row destroys the title the iterator refers to.
    const Oid title = it->second;
    cache_list.erase(it);
    if (static_cast<int>(cache_list.size()) < low_count)
        low_count = static_cast<int>(cache_list.size());
    // Only the mirror goes: a user's record it stood over is served again.
    AETCache* mirror = AETCache::find(title);
    // The value has to be copied before unmirror removes the entry, since the change information
    // below needs it as the old value.
    const DataUnit mirrored = mirror ? mirror->value() : DataUnit();
    if (tab_obj && tab_obj->store)
        tab_obj->store->unmirror(title);
    DataUnit stored;
    AETNames::PersistType type = AETNames::t_any;
    AETNames::NS_Result result = 0;
    // Looked up after the mirror is gone, so the result tells whether a stored record takes over.
    if (!AET_names_p->get_aetitle(title, result, stored, &type))
        return 0;
    Asn1Value key, change;
    key.encode_oid(TAG_OID, title);
    // With a stored record the servers get a change from the mirrored value to the stored one,
    // under the record's own type. Without one, both values are null, which tells them the title
    // has no entry any more.
    if (result == AETNames::r_found)
        AETTable::init_change_notif_info(key, type, &mirrored, &stored, change);
    else
        AETTable::init_change_notif_info(key, AETNames::t_volatile, nullptr, nullptr, change);
    if (!change.empty() && MT_mis_handler && tab_obj) {
        ExceptionFrame push;
        ScribListEntry::send_to_all(*MT_mis_handler, *tab_obj, change);
    }
    return 1;
}

// Sorts the event by type and passes on creations, deletions and attribute changes; other types
// are only logged. Events that come before the table object exists are dropped.
void AETVqaApp::vqa_raw_event_cb(void*, void* calldata) {
    if (!the_obj || !tab_obj)
        return;
    CurrentEvent event(calldata);
    if (!event.valid())
        return;
    const Oid type = event.get_event_type();
    EvIsType kind = EV_OTHER;
    NS_log.write(stars);
    NS_log.write("Received an Event -- ");
    if (type == object_creation_oid) {
        kind = EV_CREATE;
        NS_log.write("create\n");
    } else if (type == object_deletion_oid) {
        kind = EV_DELETE;
        NS_log.write("delete\n");
    } else if (type == attribute_value_change_oid) {
        kind = EV_ATTR_CHANGE;
        NS_log.write("attr-val-changed\n");
    } else {
        NS_log.print("some-other-event%s\n", type.dotted().c_str());
    }
    NS_log.write(stars);
    if (kind != EV_OTHER)
        raw_event_cb(event, kind);
}

// A creation and an attribute change take the same path: the object is read afresh and loaded
// whole, and load_aet_addresses finds out whether anything differs.
void AETVqaApp::raw_event_cb(CurrentEvent& event, EvIsType& kind) {
    Oid cls;
    (void)event.get_class().decode_oid(cls);
    const bool agent = cls == class_oid(cmip_agent_oc);
    const bool entity = cls == class_oid(cmip_agent_entity_oc);
    auto counts = [](const char* dir) {
        NS_log.print("raw_event_cb%s Cache[curr,hi,low] = %d,%d,%d\n", dir,
                     AET_names_p->get_num_entries(), AET_names_p->get_high_number(),
                     AET_names_p->get_low_number());
        NS_log.print("raw_event_cb%s DNList[curr,hi,low] = %d,%d,%d\n", dir,
                     static_cast<int>(cache_list.size()), high_count, low_count);
    };
    counts(">>");
    if (agent || entity) {
        Image image(event.get_instance(), event.get_class(), Platform::def_platform);
        // A deleted object can no longer be read from the MIS, so the image is not booted;
        // unloading needs only its name.
        if (kind == EV_DELETE) {
            (void)unload_agent(image);
        } else if (image.boot() != 1) {
            std::fputs("Error: AETVqaApp::raw_event_cb - image boot failed!\n", stderr);
        } else if (image.exists()) {
            (void)(agent ? load_agent(image) : load_agent_entity(image));
        }
    }
    counts("<<");
}

// Losing the MIS ends the process with status 0; there is no attempt to connect again within the
// same run.
void AETVqaApp::disconnect_cb(void*, void*) {
    delete the_obj;
    the_obj = nullptr;
    NS_log.print("Received a disconnect from the MIS: will exit\n");
    std::exit(0);
}
