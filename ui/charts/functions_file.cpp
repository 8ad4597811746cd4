/*
 * Turns a chart's indicators and pane ratios into one text object stream and back. For writing,
 * fresh copies of the indicators go into a temporary container, which names and owns them; the
 * ratio holder is added last and the container is rendered as text. Reading fills such a
 * container, drops a block cut short by an error, and copies the rest out into objects the caller
 * owns. The path functions at the end choose between the user's file and the program folder's,
 * whose folder can be overridden for the whole process.
 */
#include <ui/charts/functions_file.h>

#include <ui/charts/chart_funcs.h>
#include <ui/charts/ratio_holder.h>

#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/data_folders.h>
#include <model/stream_class_registry.h>
#include <model/text_utils.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>

namespace {

// The classes the file may name.
constexpr std::array<QLatin1StringView, 13> StoredClasses = {
    QLatin1StringView("TMovingAverageFunc"),
    QLatin1StringView("TExpMovAveFunc"),
    QLatin1StringView("TTriangularMAFunc"),
    QLatin1StringView("TBollingerBandsFunc"),
    QLatin1StringView("TEnvelopeFunc"),
    QLatin1StringView("TStdDevFunc"),
    QLatin1StringView("TMACDFunc"),
    QLatin1StringView("TRSIFunc"),
    QLatin1StringView("TCCIFunc"),
    QLatin1StringView("TWoMFunc"),
    QLatin1StringView("TFastStochasticFunc"),
    QLatin1StringView("TFullStochasticFunc"),
    QLatin1StringView("TRatioHolder"),
};

// The design-time properties a data module may carry in such a file.
constexpr std::array<QLatin1StringView, 3> IgnoredProperties = {
    QLatin1StringView("OldCreateOrder"),
    QLatin1StringView("Height"),
    QLatin1StringView("Width"),
};

// "F" + the first number no component of the container is named by.
QString FreeName(const TDataModule& container)
{
    // The container is finite, so a free number turns up: with F1 and F3 present the result is
    // "F2". The comparison ignores case, so an "f1" also takes F1.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("F%1").arg(n);
        bool used = false;
        for (const auto& component : container.Components())
            used = used || component->objectName().compare(name, Qt::CaseInsensitive) == 0;
        if (!used)
            return name;
    }
}

} // namespace

TDataModule::TDataModule(QObject* owner)
    : TComponent(owner)
{
}

TDataModule::~TDataModule() = default;

TComponent* TDataModule::Add(std::unique_ptr<TComponent> component)
{
    // The name is chosen before the component joins the list, so a name it already bears does not
    // count as used. A ratio holder keeps the name it has.
    if (qobject_cast<TMyChartFunc*>(component.get()))
        component->setObjectName(FreeName(*this));
    FComponents.push_back(std::move(component));
    // The container keeps ownership; the pointer is good until the component is removed or the
    // container goes.
    return FComponents.back().get();
}

void TDataModule::RemoveLast()
{
    if (!FComponents.empty())
        FComponents.pop_back();
}

QList<TStreamable*> TDataModule::StreamChildren() const
{
    return StreamChildList(FComponents);
}

bool TDataModule::AcceptsStreamChildClass(const QString& className) const
{
    for (const QLatin1StringView stored : StoredClasses)
        if (className.compare(stored, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TStreamable* TDataModule::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    auto* component = dynamic_cast<TComponent*>(child.get());
    // A child that is no TComponent becomes null in the cast above and fails both tests. On
    // refusal `child` still owns the object and frees it.
    if (!qobject_cast<TMyChartFunc*>(component) && !qobject_cast<TRatioHolder*>(component))
        return nullptr;
    // Ownership passes to the list under the TComponent type, so the one object must not stay in
    // `child` as well.
    child.release();
    FComponents.emplace_back(component);
    return component;
}

void TDataModule::DefineProperties(TFiler& filer)
{
    TComponent::DefineProperties(filer);
    // Each name gets a reader that throws the value away, so a file carrying these properties can
    // still be read.
    for (const QLatin1StringView name : IgnoredProperties)
        filer.DefineProperty(
            name, [](const TStreamValue&) {}, [] { return TStreamValue(); }, false);
}

QByteArray FunctionsText(
    const std::vector<const TMyChartFunc*>& functions, const std::vector<double>& ratios)
{
    TDataModule container;
    for (const TMyChartFunc* function : functions) {
        // A copy is needed because the container owns and renames what it is given, while the
        // caller's indicators are const and stay where they are.
        std::unique_ptr<TStreamable> copy = CreateStreamObject(function->StreamClassName());
        auto* func = dynamic_cast<TMyChartFunc*>(copy.get());
        if (!func)
            throw EWriteError(QString::fromUtf16(SReadClassNotFound).arg(function->StreamClassName()));
        // The same object changes owner, from the TStreamable pointer to a TComponent one, before
        // CopyFunc runs; should that raise, `owned` frees it.
        copy.release();
        std::unique_ptr<TComponent> owned(func);
        CopyFunc(*function, *func);
        container.Add(std::move(owned));
    }
    // The holder is added even when `ratios` is empty; ReadFunctionsText takes a holder without
    // ratios as HasRatios with an empty list.
    auto holder = std::make_unique<TRatioHolder>();
    for (const double ratio : ratios)
        holder->Ratios().Add()->SetValue(ratio);
    container.Add(std::move(holder));
    return ObjectToText(container);
}

void SaveFunctionsFile(const QString& fileName,
    const std::vector<const TMyChartFunc*>& functions, const std::vector<double>& ratios)
{
    // The whole text is made first and written aside: a failure leaves the
    // old file whole, never a cut one that the next window half reads.
    SaveBytesToFile(FunctionsText(functions, ratios), fileName);
}

TStoredFunctions ReadFunctionsText(const QByteArray& data, QString* error)
{
    TDataModule container;
    try {
        // The reader adds children one by one through AdoptStreamChild, so after an error the
        // container still has those adopted up to then.
        ReadObjectText(data, container);
    } catch (const EReadError& e) {
        if (error)
            *error = e.Message();
        // The error's path names the block it stopped in: a child stopped
        // inside is dropped, the ones before it were read whole.
        const QString path = e.Path();
        const qsizetype dot = path.indexOf(QLatin1Char('.'));
        if (dot >= 0 && !container.Components().empty()) {
            // The part between the first and second dots is the child's name: "A.F2.B" gives "F2".
            const QString inner = path.mid(dot + 1).section(QLatin1Char('.'), 0, 0);
            const TComponent* last = container.Components().back().get();
            // A component without a name is matched by its class name instead, which is how an
            // unnamed ratio holder can be recognised.
            const QString lastName
                = last->objectName().isEmpty() ? last->StreamClassName() : last->objectName();
            // If the names differ, the error did not stop inside the last adopted component, and
            // that one is kept.
            if (inner.compare(lastName, Qt::CaseInsensitive) == 0)
                container.RemoveLast();
        }
    }

    TStoredFunctions stored;
    for (const auto& component : container.Components()) {
        if (auto* func = qobject_cast<TMyChartFunc*>(component.get())) {
            // The names in the file mean nothing to the window.
            func->setObjectName(QString());
            // The container's list is handed out as const and dies with this call, so each
            // indicator is copied into a new object for the caller.
            std::unique_ptr<TStreamable> copy = CreateStreamObject(func->StreamClassName());
            auto* typed = dynamic_cast<TMyChartFunc*>(copy.get());
            if (!typed)
                continue;
            copy.release();
            std::unique_ptr<TMyChartFunc> owned(typed);
            try {
                CopyFunc(*func, *typed);
            } catch (const EStreamError& e) {
                // The first error wins: a message from the read above is not overwritten.
                if (error && error->isEmpty())
                    *error = e.Message();
                // One failed copy ends the whole loop: the indicators before it are returned, and
                // whatever follows, a ratio holder included, is left out.
                break;
            }
            stored.Functions.push_back(std::move(owned));
        } else if (const auto* holder = qobject_cast<const TRatioHolder*>(component.get());
                   holder && !stored.HasRatios) {
            // The flag also makes the first holder the one that counts; a second one no longer
            // enters this branch.
            stored.HasRatios = true;
            for (int i = 0; i < holder->Ratios().Count(); ++i)
                stored.Ratios.push_back(holder->Ratios().Items(i)->Value());
        }
    }
    return stored;
}

QString UserFunctionsFile()
{
    // The name is appended without a separator, so the folder has to end in one.
    return GetUserDataFolder(true) + QLatin1String(FunctionsFileName);
}

namespace {

QString& ProgramFolderOverride()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // units are set up.
    static QString folder;
    return folder;
}

} // namespace

void SetProgramFunctionsFolder(const QString& folder)
{
    ProgramFolderOverride() = folder;
}

QString ProgramFunctionsFile()
{
    const QString& folder = ProgramFolderOverride();
    // Without an override the path comes from the running application, so a QCoreApplication has
    // to exist by then.
    return QDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder)
        .filePath(QLatin1String(FunctionsFileName));
}

QString FunctionsFileToLoad()
{
    const QString user = UserFunctionsFile();
    if (QFile::exists(user))
        return user;
    const QString program = ProgramFunctionsFile();
    if (QFile::exists(program))
        return program;
    return {};
}

// The argument order turns round here: CopyComponent takes the destination first.
void CopyFunc(const TMyChartFunc& source, TMyChartFunc& destination)
{
    // The data source and the result series are no stored settings: the
    // stream carries neither, so the copy keeps its own.
    CopyComponent(destination, source);
}
