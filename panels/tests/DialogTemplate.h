// Reads an extended dialog template from the running executable's resources, so that tests can compare every
// control with what the dialog should hold.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace panels_test {

// Finds a dialog in the running program's resources and decodes its extended template into a
// DialogTemplate with one TemplateItem per control. LoadDialogTemplate drives a TemplateReader
// strictly from front to back, because names and texts vary in length and each field's place
// depends on those before it. Fields that no test needs are still read, to move the offset on.
struct TemplateItem {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    // A class by ordinal (0x80 button, 0x82 static) or by name.
    WORD classOrdinal = 0;
    std::wstring className;
    std::wstring text;
};

struct DialogTemplate {
    // Stays false when the resource is missing or is not an extended template; the other members
    // then keep their defaults.
    bool found = false;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    bool hasMenu = false;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring typeface;
    std::vector<TemplateItem> items;

    // Returns the first control with the id in template order, or null. The pointer leads into
    // items, so it is valid no longer than this object and that list.
    const TemplateItem* Item(DWORD id) const
    {
        for (const TemplateItem& item : items) {
            if (item.id == id) return &item;
        }
        return nullptr;
    }
};

class TemplateReader {
public:
    TemplateReader(const BYTE* data, std::size_t size) : data(data), size(size) {}

    template <typename T>
    T Read()
    {
        T value{};
        // Copied bytewise, since a field may be unaligned. Past the end the value stays 0 while
        // the offset still advances, so String stops there.
        if (offset + sizeof(T) <= size) std::memcpy(&value, data + offset, sizeof(T));
        offset += sizeof(T);
        return value;
    }
    // A name or an ordinal; the ordinal is 0 for a name or for nothing.
    WORD NameOrOrdinal(std::wstring* name)
    {
        const WORD first = Read<WORD>();
        if (first == 0) return 0;
        if (first == 0xFFFF) return Read<WORD>();
        // The word was already the first character of a name, so it is given back for String to
        // read.
        offset -= sizeof(WORD);
        *name = String();
        return 0;
    }
    std::wstring String()
    {
        std::wstring text;
        for (WORD c = Read<WORD>(); c != 0 && offset <= size; c = Read<WORD>()) text += static_cast<wchar_t>(c);
        return text;
    }
    // Rounds up to a multiple of 4: 26 becomes 28, and 28 stays 28.
    void AlignToDword() { offset = (offset + 3) & ~static_cast<std::size_t>(3); }
    void Skip(std::size_t bytes) { offset += bytes; }

private:
    const BYTE* data;
    std::size_t size;
    std::size_t offset = 0;
};

inline DialogTemplate LoadDialogTemplate(int id)
{
    DialogTemplate result;
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    if (!resource) return result;
    const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, resource)));
    if (!data) return result;
    TemplateReader reader(data, ::SizeofResource(module, resource));
    if (reader.Read<WORD>() != 1 || reader.Read<WORD>() != 0xFFFF) return result;  // DIALOGEX only
    result.found = true;
    reader.Read<DWORD>();  // help id
    reader.Read<DWORD>();  // extended style
    result.style = reader.Read<DWORD>();
    const WORD count = reader.Read<WORD>();
    result.x = reader.Read<short>();
    result.y = reader.Read<short>();
    result.cx = reader.Read<short>();
    result.cy = reader.Read<short>();
    std::wstring ignored;
    result.hasMenu = reader.NameOrOrdinal(&ignored) != 0 || !ignored.empty();
    reader.NameOrOrdinal(&ignored);  // window class
    result.caption = reader.String();
    // The font fields exist only if the style says so; reading them regardless would consume the
    // first control's bytes.
    if (result.style & (DS_SETFONT | DS_SHELLFONT)) {
        result.pointSize = reader.Read<WORD>();
        reader.Read<WORD>();  // weight
        reader.Read<BYTE>();  // italic
        reader.Read<BYTE>();  // character set
        result.typeface = reader.String();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, wherever the text or data before it ended.
        reader.AlignToDword();
        TemplateItem item;
        reader.Read<DWORD>();  // help id
        reader.Read<DWORD>();  // extended style
        item.style = reader.Read<DWORD>();
        item.x = reader.Read<short>();
        item.y = reader.Read<short>();
        item.cx = reader.Read<short>();
        item.cy = reader.Read<short>();
        item.id = reader.Read<DWORD>();
        item.classOrdinal = reader.NameOrOrdinal(&item.className);
        const WORD textOrdinal = reader.NameOrOrdinal(&item.text);
        (void)textOrdinal;
        reader.Skip(reader.Read<WORD>());  // creation data
        result.items.push_back(item);
    }
    return result;
}

}  // namespace panels_test
