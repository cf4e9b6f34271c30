// The schema that the filter item dialogs offer: the object classes of the MIS's metadata
// repository and their attribute identifiers, read through the repository object's actions.
#pragma once

#include <string>
#include <vector>

// Every object class of every document, as "\"document\":class", in the repository's order.
void get_document_classes(std::vector<std::string>& list, const char* fragment);
// The classes of one document.
void get_object_classes(const char* document, std::vector<std::string>& list, const char* fragment);
// The attribute identifiers of a class that contain `fragment` (ignoring case; all for null
// or empty), each once, in the order first seen.
void get_attributes(const char* object_class, std::vector<std::string>& list, const char* fragment);

// Whether `text` contains `fragment`, ignoring case; true for a null or empty fragment.
bool contains_ignoring_case(const std::string& text, const char* fragment);
