// KwCaption's class record and its parts, for subclasses. Instance and constraint fields are
// reached through the offset tables resolved at class initialisation (see KwCaption.cpp).
#pragma once

#include "KwCaption.h"

#include <Xm/ManagerP.h>
#include <Xm/RepType.h>
#include <Xm/XmP.h>

// Computes the preferred size; either pointer may be null.
typedef void (*KwCalcSizeProc)(Widget w, Dimension *width, Dimension *height);
#define KwInheritCalcSize ((KwCalcSizeProc)_XtInherit)

typedef struct {
    XmRepTypeId caption_alignment_id;
    KwCalcSizeProc calc_size;
    XtPointer extension;
} KwCaptionClassPart;

typedef struct _KwCaptionClassRec {
    CoreClassPart core_class;
    CompositeClassPart composite_class;
    ConstraintClassPart constraint_class;
    XmManagerClassPart manager_class;
    KwCaptionClassPart caption_class;
} KwCaptionClassRec;

extern KwCaptionClassRec kwCaptionClassRec;

typedef struct {
    Dimension margin_width;
    Dimension margin_height;
    Dimension horizontal_spacing;
    Dimension vertical_spacing;
    Dimension pref_width;
    Dimension pref_height;
    Boolean compute_width;
    Boolean compute_height;
    Boolean relayout_pending;
    Widget geometry_child;
    Widget reference_widget;
    Dimension caption_width;
    Dimension reference_caption_width;
    Dimension column_width;
    Dimension fixed_height;
    Dimension min_height;
    Dimension stretch_height;
} KwCaptionPart;

typedef struct {
    unsigned char caption_alignment;
    Boolean stretch_horizontal;
    Boolean stretch_vertical;
} KwCaptionConstraintPart;

#define KwCaptionIndex (XmManagerIndex + 1)
