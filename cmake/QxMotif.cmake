# Motif and Xbae as imported targets that depend on Xt. The order matters at run time: Motif's
# VendorShell must take the place of Xt's, so libXm has to come before libXt on every link line,
# and a library that depends on Xt is always placed before it.
find_package(X11)
find_package(Motif)
if(MOTIF_FOUND AND X11_Xt_FOUND AND NOT TARGET qx::Motif)
  list(GET MOTIF_LIBRARIES 0 qx_motif_library)
  add_library(qx::Motif UNKNOWN IMPORTED GLOBAL)
  set_target_properties(qx::Motif PROPERTIES
    IMPORTED_LOCATION "${qx_motif_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${MOTIF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${X11_Xt_LIB};${X11_X11_LIB}")
  find_library(QX_XBAE_LIBRARY Xbae)
  if(QX_XBAE_LIBRARY)
    add_library(qx::Xbae UNKNOWN IMPORTED GLOBAL)
    set_target_properties(qx::Xbae PROPERTIES
      IMPORTED_LOCATION "${QX_XBAE_LIBRARY}"
      INTERFACE_LINK_LIBRARIES qx::Motif)
  endif()
endif()
