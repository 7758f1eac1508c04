#include "AppIcon.h"

#ifndef __WXMSW__
#include "varnel.xpm"
#endif

wxIcon LoadAppIcon() {
#ifdef __WXMSW__
    return wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE, -1, -1);
#else
    return wxIcon(varnel_xpm);
#endif
}
