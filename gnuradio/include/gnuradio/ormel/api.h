#ifndef INCLUDED_ORMEL_API_H
#define INCLUDED_ORMEL_API_H

#include <gnuradio/attributes.h>

#ifdef gnuradio_ormel_EXPORTS
#define ORMEL_API __GR_ATTR_EXPORT
#else
#define ORMEL_API __GR_ATTR_IMPORT
#endif

#endif
