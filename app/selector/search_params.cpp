/*
 * Copies, compares and stores the search choices of the market selector and the presets that hold
 * them. Each Assign takes a source of its own type and hands any other to TStreamable. One
 * process-wide TSearchParams is made and loaded by the first GlobalSearchParams call.
 * SaveGlobalSearchParams must run before FreeGlobalSearchParams, which drops the object without
 * writing it.
 */
#include <app/selector/search_params.h>

#include <model/data_folders.h>
#include <model/exception.h>
#include <model/object_file.h>
#include <model/stream_class_registry.h>

#include <QDir>
#include <QFile>

#include <memory>

// ---- TFacetItem ---------------------------------------------------------------------

void TFacetItem::SetValue(const QString& value)
{
    // Only the field of the current kind is written; the other keeps what it held.
    if (IsIntFacetKind(FFacetKind))
        FValueInt = value;
    else
        FValueStr = value;
}

// Stores just the value property that SetValue fills: an id kind writes ValueInt and leaves out
// ValueStr, a code kind the reverse.
bool TFacetItem::IsPropertyStored(const TPropertyInfo& property) const
{
    if (property.Name == QLatin1String("ValueStr"))
        return !IsIntFacetKind(FFacetKind);
    if (property.Name == QLatin1String("ValueInt"))
        return IsIntFacetKind(FFacetKind);
    return true;
}

void TFacetItem::Assign(const TStreamable& source)
{
    if (const auto* item = dynamic_cast<const TFacetItem*>(&source)) {
        FFacetKind = item->FFacetKind;
        FValueStr = item->FValueStr;
        FValueInt = item->FValueInt;
        FFacetText = item->FFacetText;
        return;
    }
    TStreamable::Assign(source);
}

TFacetItem* TFacets::AddFacet(TFacetKind kind, const QString& value, const QString& text)
{
    TFacetItem* item = Add();
    // The kind goes first because SetValue picks its field by it; set later, the value could sit
    // in the field the new kind does not use.
    item->SetFacetKind(kind);
    item->SetValue(value);
    item->SetFacetText(text);
    return item;
}

// ---- TSearchParams ------------------------------------------------------------------

void TSearchParams::Assign(const TStreamable& source)
{
    if (const auto* params = dynamic_cast<const TSearchParams*>(&source)) {
        // Without this return, SetFacets would be handed the object's own list as its source.
        if (params == this)
            return;
        FTimeRange = params->FTimeRange;
        FGoingInplay = params->FGoingInplay;
        FInplay = params->FInplay;
        FMyBetsOnly = params->FMyBetsOnly;
        SetFacets(params->FFacets);
        return;
    }
    TStreamable::Assign(source);
}

bool SameSearchParams(const TSearchParams& a, const TSearchParams& b)
{
    if (a.TimeRange() != b.TimeRange() || a.GoingInplay() != b.GoingInplay() || a.Inplay() != b.Inplay()
        || a.MyBetsOnly() != b.MyBetsOnly() || a.Facets().Count() != b.Facets().Count())
        return false;
    // Equal counts, checked above, keep the index valid for both lists. Order matters: chips A, B
    // and B, A count as different.
    for (int i = 0; i < a.Facets().Count(); ++i) {
        const TFacetItem& x = a.Facets()[i];
        const TFacetItem& y = b.Facets()[i];
        if (x.FacetKind() != y.FacetKind() || x.Value() != y.Value() || x.FacetText() != y.FacetText())
            return false;
    }
    return true;
}

// ---- TPreset ------------------------------------------------------------------------

void TPreset::Assign(const TStreamable& source)
{
    if (const auto* preset = dynamic_cast<const TPreset*>(&source)) {
        FPresetName = preset->FPresetName;
        // The mark is copied too, so copying a Selected preset within a collection leaves two
        // marked until SelectPreset runs.
        FSelected = preset->FSelected;
        FSearchParams.Assign(preset->FSearchParams);
        return;
    }
    TStreamable::Assign(source);
}

void RegisterSearchParamsClasses()
{
    RegisterStreamClass<TSearchParams>(QStringLiteral("TSearchParams"));
    RegisterStreamClass<TFacetItem>(QStringLiteral("TFacetItem"));
    RegisterStreamClass<TPreset>(QStringLiteral("TPreset"));
}

// ---- Files --------------------------------------------------------------------------

namespace {

QString InFolder(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

std::unique_ptr<TSearchParams>& GlobalParams()
{
    // Stays null until GlobalSearchParams fills it, which lets GlobalSearchParamsExist ask without
    // creating anything.
    static std::unique_ptr<TSearchParams> params;
    return params;
}

} // namespace

void LoadSearchParams(TSearchParams& params, const QString& folder)
{
    QString fileName = InFolder(folder, SearchParamsFileName);
    // The old file is read only while the new one is absent. Saving writes the new name, so after
    // a successful save the old file is ignored.
    if (!QFile::exists(fileName))
        fileName = InFolder(folder, OldSearchParamsFileName);
    if (!QFile::exists(fileName))
        return;
    try {
        LoadObjectFromFile(fileName, params);
    } catch (const std::exception&) {
        // What was read before the error stays; the rest keeps its value.
    }
}

bool SaveSearchParams(const TSearchParams& params, const QString& folder)
{
    try {
        SaveObjectToFile(InFolder(folder, SearchParamsFileName), params,
                         QString::fromLatin1(SearchParamsContainerName));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TSearchParams& GlobalSearchParams()
{
    std::unique_ptr<TSearchParams>& params = GlobalParams();
    if (!params) {
        params = std::make_unique<TSearchParams>();
        const QString folder = GetUserDataFolder(false);
        // Without a folder the defaults stay, and later calls do not try the load again because
        // the object now exists.
        if (!folder.isEmpty())
            LoadSearchParams(*params, folder);
    }
    return *params;
}

bool GlobalSearchParamsExist()
{
    return GlobalParams() != nullptr;
}

bool SaveGlobalSearchParams()
{
    const std::unique_ptr<TSearchParams>& params = GlobalParams();
    // Nothing was created, so there is nothing to lose and this counts as success.
    if (!params)
        return true;
    const QString folder = GetUserDataFolder(true);
    // An empty folder is a failure; going on would write to a path relative to the current
    // directory.
    return !folder.isEmpty() && SaveSearchParams(*params, folder);
}

void FreeGlobalSearchParams()
{
    // References from GlobalSearchParams dangle after this. The next call makes a new object and
    // reads the file again, so unsaved changes are lost.
    GlobalParams().reset();
}
