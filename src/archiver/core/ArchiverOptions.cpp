/*
 * Maps the enums to fixed names: a value outside the Method list gives "?", and every type but Zip
 * gives "7z".
 */
#include "ArchiverOptions.h"

const char* MethodName(Method method) {
    switch (method) {
    case Method::Lzma:
        return "LZMA";
    case Method::Lzma2:
        return "LZMA2";
    case Method::Ppmd:
        return "PPMd";
    case Method::Bzip2:
        return "BZip2";
    case Method::Deflate:
        return "Deflate";
    case Method::Copy:
        return "Copy";
    }
    return "?";
}

const char* TypeName(ArchiveType type) {
    return type == ArchiveType::Zip ? "zip" : "7z";
}
