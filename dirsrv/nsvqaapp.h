// The loader of volatile entries: the name server's connection to the MIS, one entry for each
// CMIP agent, agent entity and application instance the MIS holds, kept in step with the
// MIS's creation, change and deletion events.
#pragma once

#include "dirclnt/aet_names.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <map>
#include <string>

class AETTable;

enum EvIsType { EV_CREATE = 1, EV_DELETE = 2, EV_ATTR_CHANGE = 3, EV_OTHER = 5 };

class AETVqaApp {
public:
    static MessageSAP* get_raw_sap();
    static int load_mis_data();

    static int load_agent(Image& image);
    static int load_agent_entity(Image& image);
    static int load_aoi(Image& image);
    static int load_aet_addresses(const DataUnit& objname, const Oid& aet, const Address& entity,
                                  const Address& mpa);
    static int unload_agent(Image& image);
    static int unload_aet(const DataUnit& objname);

    static void vqa_raw_event_cb(void* client, void* calldata);
    static void raw_event_cb(CurrentEvent& event, EvIsType& kind);
    static void disconnect_cb(void* client, void* calldata);

    // Whether a title is one the loader entered for an MIS object.
    static bool holds_title(const Oid& title);

    static AETVqaApp* the_obj;
    static Platform* qx;
    static int mis_connected;
    static AETTable* tab_obj;
    // Object name of each loaded MIS object → the title entered for it.
    static std::map<std::string, Oid> cache_list;
    static int high_count, low_count;
    // The two albums, kept for the life of the process: they follow their objects.
    static class Album* agents_album;
    static class Album* aois_album;
    static const char* const cmip_agent_oc;
    static const char* const cmip_agent_entity_oc;
    static const char* const aoi_oc;

private:
    AETVqaApp();
    static int load_mis_agents();
    static int load_mis_aois();
    static int load_cmip(Image& image, bool entity);
};

// The presentation-address text "{psel,ssel,tsel,nsap}" of an agent object; 0 when one of the
// four is missing or empty.
int make_agentAddressInfo(Image& image, DataUnit& out);
int extract_im_attr_asn(Image& image, const DataUnit& name, Asn1Value& out);
