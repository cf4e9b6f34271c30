// Answers of the metadata repository object (metaName "MDR", class "QX MDR":metaMgr) to its
// actions: each builder takes the action information and gives the action-reply information.
//
// The named actions share the action types of the raw ones (getObjectClass is the
// class-information action, and so on) and their reply shapes; their builders also accept
// the argument forms the tools pass: an OBJECT IDENTIFIER, or a string holding a label
// ("\"doc\":label" or a bare label), a braced or dotted OID, or a quoted document name.
#pragma once

#include "meta/meta_repository.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <string>

namespace meta {

// Action types of the repository object.
inline const Oid MDR_CLASS_INFO{"1.3.6.1.2.1.42.0.2.1056"};       // getObjectClass
inline const Oid MDR_SUBORDINATE_NBS{"1.3.6.1.2.1.42.0.2.1057"};  // getNB
inline const Oid MDR_ALL_DOCUMENTS{"1.3.6.1.2.1.42.0.2.1068"};    // getAllDocuments
inline const Oid MDR_DOCUMENT_CLASSES{"1.3.6.1.2.1.42.0.2.1069"}; // getDocument
inline const Oid MDR_SUPERIOR_NBS{"1.3.6.1.2.1.42.0.2.1072"};     // getSupNB
inline const Oid MDR_BEHAVIOUR{"1.3.6.1.2.1.42.0.2.1073"};        // getBehaviour

// Why an action could not be answered, and the error reply the emulator should send.
struct MdrFailure {
    // Message type of the error reply: 30 (invalid argument value: unknown class, document
    // or a malformed argument; its parameters are the class, instance, action type and
    // information) or 23 (no such action type).
    int message_type = 0;
    std::string text;
};

// Class information (1.3.6.1.2.1.42.0.2.1056). Argument: SEQUENCE { OBJECT IDENTIFIER class,
// SEQUENCE OF SEQUENCE { PrintableString key, PrintableString arg } }, or the class alone.
// Reply: SEQUENCE { [0] IMPLICIT OBJECT IDENTIFIER class, definition SEQUENCE { SEQUENCE {
// document, label }, SEQUENCE OF superclass label }, attributes SEQUENCE OF SEQUENCE {
// [0] IMPLICIT OBJECT IDENTIFIER id, definition SEQUENCE { SEQUENCE { document, label },
// SEQUENCE OF matching rule }, syntax SEQUENCE { module, type }, SEQUENCE OF INTEGER
// properties, default or NULL, initial or NULL }, actions SEQUENCE OF SEQUENCE { document,
// label, OBJECT IDENTIFIER }, lookups SEQUENCE OF SEQUENCE { key, answer, INTEGER found } }.
// Texts are GraphicStrings; a lookup is answered from the class behaviour (docs/gdmo.md).
bool mdr_class_info(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                    MdrFailure &failure);

// Subordinate name bindings (1057): the bindings in which the class is the superior.
// Reply: SEQUENCE OF SEQUENCE { [0] class label, [1] document name, [2] binding OID dotted,
// SEQUENCE OF answer }.
bool mdr_subordinate_nbs(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                         MdrFailure &failure);

// Superior name bindings (1072): the bindings in which the class is the subordinate.
// Reply: SEQUENCE OF SEQUENCE { [0] superior "\"doc\":label", [1] binding OID dotted,
// [2] naming-attribute OID dotted }.
bool mdr_superior_nbs(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                      MdrFailure &failure);

// Behaviour (1073): GraphicString of the class's behaviour text (possibly empty).
bool mdr_behaviour(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                   MdrFailure &failure);

// Document classes (1069). Argument: the document name (OCTET STRING or any string,
// quotes around it are dropped). Reply: SEQUENCE OF SEQUENCE { [0] class label,
// [1] class OID dotted }.
bool mdr_document_classes(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                          MdrFailure &failure);

// All documents (1068), any argument. Reply: SEQUENCE OF SEQUENCE { document [0] GraphicString
// name, classes [1] INTEGER count }, in load order.
bool mdr_all_documents(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                       MdrFailure &failure);

// Dispatches on the action type; an unknown type fails with message type 23.
bool mdr_answer(const MetaRepository &repo, const Oid &action_type, const Asn1Value &arg,
                Asn1Value &reply, MdrFailure &failure);

} // namespace meta
