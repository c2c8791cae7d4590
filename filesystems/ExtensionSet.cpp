/*
 * Maps extensions to indexes without regard to ASCII case, fills the photo map from a fixed table,
 * and cuts extensions out of names. The length and characters written by GetNameExtensionA or
 * GetNameExtensionW have the form IsPhotoExtension takes. That look-up does not trigger the fill,
 * so a load call has to come first. Only the fill is guarded by the once flag; the map itself has
 * no lock.
 */
#include "filesystems/ExtensionSet.h"

#include <mutex>
#include <type_traits>

ExtensionIndexMap PhotoExtensionSet;
ExtensionIndexMap RawTypeNameMap;

// Five bytes a row hold at most four characters and the NUL. The position is the stored index, so
// inserting a record in the middle would shift all later ones.
const char kPhotoExtensionRecords[kPhotoExtensionRecordCount][5] = {
    "psd", "bmp", "crw", "cdr", "eps", "emf", "gif", "shp", "shx", "jpg",
    "jpeg", "lws", "psp", "max", "mix", "png", "ppm", "eps", "qxd", "swf",
    "sdr", "tiff", "wmf", "xar", "aif", "aiff", "avi", "aif", "cwp", "sc4",
    "lso", "mp3", "mpg", "mid", "mov", "ram", "wav", "wma", "wmv",
    // The short spelling of "tiff", as scanners and cameras name their files. It comes last so
    // that every other record keeps its index.
    "tif",
};

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

// The first differing folded character decides, then the length: "JPG" and "jpg" are the same key,
// and "aif" sorts before "aiff".
bool ExtensionIndexMap::KeyLess::operator()(const Key& a, const Key& b) const {
    size_t n = a.length < b.length ? a.length : b.length;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldAscii(a.text[i]);
        char16_t y = FoldAscii(b.text[i]);
        if (x != y) return x < y;
    }
    return a.length < b.length;
}

bool ExtensionIndexMap::Insert(u8 length, const char16_t* extension, u16 index) {
    if (extension == nullptr || length > kMaxExtensionKeyLength) return false;
    Key key;
    key.length = length;
    for (size_t i = 0; i < length; ++i) key.text[i] = extension[i];
    // emplace leaves an existing entry alone: "eps" at 17 answers false and index 4 stays.
    return m_map.emplace(key, index).second;
}

int ExtensionIndexMap::Find(u8 length, const char16_t* extension) const {
    if (length > kMaxExtensionKeyLength || (extension == nullptr && length != 0)) return -1;
    Key key;
    key.length = length;
    for (size_t i = 0; i < length; ++i) key.text[i] = extension[i];
    auto it = m_map.find(key);
    // The u16 index widens to int, so even 65535 cannot be mistaken for -1.
    return it == m_map.end() ? -1 : it->second;
}

namespace {

void InsertPhotoRecords() {
    for (size_t i = 0; i < kPhotoExtensionRecordCount; ++i) {
        char16_t text[kMaxExtensionKeyLength] = {};
        u8 length = 0;
        while (length < 5 && kPhotoExtensionRecords[i][length] != '\0') {
            text[length] = static_cast<unsigned char>(kPhotoExtensionRecords[i][length]);
            ++length;
        }
        // The result is ignored because repeated records are expected to be refused.
        PhotoExtensionSet.Insert(length, text, static_cast<u16>(i));
    }
}

std::once_flag g_photoExtensionsOnce;

}  // namespace

// The start-up fill and the builders' own check share one flag, so the set is filled exactly once
// even when a builder's worker asks while the user interface is filling it.
void LoadPhotoExtensions() { std::call_once(g_photoExtensionsOnce, InsertPhotoRecords); }

void EnsurePhotoExtensionsLoaded() { LoadPhotoExtensions(); }

int IsPhotoExtension(u8 length, const char16_t* extension) {
    return PhotoExtensionSet.Find(length, extension) >= 0 ? 1 : 0;
}

namespace {

template <typename Char>
int GetNameExtension(u32 nameLength, char16_t* out, const Char* name, u8* outLength) {
    if (name == nullptr || out == nullptr || outLength == nullptr || nameLength <= 2) return 0;
    u32 dot = nameLength;
    for (u32 i = nameLength; i-- > 0;) {
        if (name[i] == '.') {
            dot = i;
            break;
        }
    }
    // dot still equals nameLength when no dot was found; ".jpg" stops here with dot 0.
    if (dot == nameLength || dot == 0) return 0;
    // For "photo.jpeg", 10 - 5 - 1 gives 4, the longest accepted; "ab." gives 0 and still
    // succeeds.
    u32 count = nameLength - dot - 1;
    if (count > 4) return 0;
    for (u32 i = 0; i < count; ++i) {
        // Going through the unsigned type prevents sign extension: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        out[i] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[dot + 1 + i]));
    }
    *outLength = static_cast<u8>(count);
    return 1;
}

}  // namespace

int GetNameExtensionA(u32 nameLength, char16_t* out, const char* name, u8* outLength) {
    return GetNameExtension(nameLength, out, name, outLength);
}

int GetNameExtensionW(u32 nameLength, char16_t* out, const char16_t* name, u8* outLength) {
    return GetNameExtension(nameLength, out, name, outLength);
}
