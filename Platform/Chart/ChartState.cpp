/*
 * Turns chart models and single 2D groups into byte blocks and back, and reads and writes such
 * blocks as files. Saving runs a model through Writer field by field, then Wrap compresses the
 * payload and puts a short header before it. Loading goes the other way: Unwrap checks the header,
 * Reader takes the fields, and Load turns a BadState from either into a false result. The payload
 * has no field names or tags, so a loader must take the fields in the very order and width its
 * saver used.
 */
#include "Chart/ChartState.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <stdexcept>

namespace zp::chart
{
namespace
{
constexpr char kMagic[4] = {'Z', 'P', 'C', 'H'};
// These values are stored in byte 6 of a state and compared by Unwrap, so changing one makes saved
// states unreadable.
enum Kind : quint8
{
    kKind2D = 2,
    kKind3D = 3,
    kKindGroup = 4
};
// Limits on what one state may hold, beyond the byte checks.
constexpr quint32 kMaxSeries = 4096;
constexpr quint32 kMaxText = 1u << 20;

// Thrown by Unwrap, Reader and the field checks, and caught in Load, which passes its text on as
// the reason.
struct BadState : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Appends to m_bytes without padding or type marks: integers take 4 bytes, doubles 8 and flags 1,
// and Reader takes the same widths.
class Writer
{
public:
    void U8(quint8 v) { Raw(&v, 1); }
    void I32(qint32 v) { Raw(&v, 4); }
    void U32(quint32 v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Str(const std::string& s)
    {
        U32(quint32(s.size()));
        m_bytes.append(s.data(), qsizetype(s.size()));
    }
    void Doubles(const std::vector<double>& v)
    {
        U32(quint32(v.size()));
        m_bytes.append(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 8));
    }
    void Line(const LineStyle& s)
    {
        I32(s.pattern);
        I32(s.width);
        U32(s.color);
    }
    void Text(const TextStyle& t)
    {
        Str(t.text);
        U32(t.color);
        Bool(t.shown);
    }
    // A count, then each element as `write` puts it.
    template <typename Container, typename WriteFn> void Each(const Container& c, WriteFn write)
    {
        U32(quint32(c.size()));
        for (const auto& e : c)
            write(e);
    }
    // Texts keyed by a number (value labels, column labels).
    template <typename Key> void TextMap(const std::map<Key, std::string>& m)
    {
        Each(m,
             [this](const auto& e)
             {
                 // The overloads of Num below choose 4 bytes for an int key and 8 for a double
                 // key, which is what Reader::TextMap expects from sizeof(Key).
                 Num(e.first);
                 Str(e.second);
             });
    }
    void Features(const std::map<int, bool>& f)
    {
        Each(f,
             [this](const auto& e)
             {
                 I32(e.first);
                 Bool(e.second);
             });
    }
    QByteArray m_bytes;

private:
    void Num(qint32 v) { I32(v); }
    void Num(double v) { F64(v); }
    void Raw(const void* p, int n) { m_bytes.append(static_cast<const char*>(p), n); } // little-endian host
};

// Walks the payload with a bare pointer and the number of bytes left. It holds no copy, so the
// byte array must live, unchanged, as long as the reader does; in Load both are locals and the
// payload is declared first.
class Reader
{
public:
    explicit Reader(const QByteArray& b) : m_p(b.constData()), m_left(size_t(b.size())) {}
    quint8 U8() { return Num<quint8>(); }
    qint32 I32() { return Num<qint32>(); }
    quint32 U32() { return Num<quint32>(); }
    double F64() { return Num<double>(); }
    bool Bool()
    {
        quint8 v = U8();
        // Writer::Bool writes only 0 or 1, so another value means that the data is damaged or the
        // reader is out of step with it.
        if (v > 1)
            throw BadState("bad flag");
        return v == 1;
    }
    // A count of elements of at least `minBytes` each, checked against what is left.
    quint32 Count(size_t minBytes, quint32 limit)
    {
        quint32 n = U32();
        // The limit is tested first, which also keeps the product small. A count of 100 doubles
        // with 799 bytes left asks for 800 and is refused before anything is allocated for it.
        if (n > limit || size_t(n) * minBytes > m_left)
            throw BadState("count beyond the bytes present");
        return n;
    }
    std::string Str()
    {
        // With a minimum of 1 byte per character, Count has proved that n bytes are there, so the
        // copy and the Skip need no further check.
        quint32 n = Count(1, kMaxText);
        std::string s(m_p, n);
        Skip(n);
        return s;
    }
    std::vector<double> Doubles()
    {
        quint32 n = Count(8, kMaxStatePayload / 8);
        std::vector<double> v(n);
        Raw(v.data(), size_t(n) * 8);
        return v;
    }
    LineStyle Line()
    {
        LineStyle s;
        s.pattern = I32();
        s.width = I32();
        s.color = U32();
        return s;
    }
    TextStyle Text()
    {
        TextStyle t;
        t.text = Str();
        t.color = U32();
        t.shown = Bool();
        return t;
    }
    // A count of elements of at least `minBytes` each, then each element as `read` takes it.
    template <typename ReadFn> void Each(size_t minBytes, quint32 limit, ReadFn read)
    {
        for (quint32 i = 0, n = Count(minBytes, limit); i < n; ++i)
            read();
    }
    // Texts keyed by a number, the counterpart of Writer::TextMap.
    template <typename Key> std::map<Key, std::string> TextMap()
    {
        std::map<Key, std::string> m;
        // The smallest entry is the key and the length of an empty text: 8 bytes for an int key,
        // 12 for a double key.
        Each(sizeof(Key) + 4, 1u << 20,
             [&]
             {
                 Key k = Num<Key>();
                 // Should a key come twice, the later text replaces the earlier.
                 m[k] = Str();
             });
        return m;
    }
    std::map<int, bool> Features()
    {
        std::map<int, bool> f;
        Each(5, 1u << 16,
             [&]
             {
                 int k = I32();
                 f[k] = Bool();
             });
        return f;
    }
    bool AtEnd() const { return m_left == 0; }

private:
    template <typename T> T Num()
    {
        T v;
        Raw(&v, sizeof v);
        return v;
    }
    void Raw(void* out, size_t n)
    {
        // Fixed-size values meet their bounds check here; nothing is copied or consumed when the
        // bytes do not suffice.
        if (n > m_left)
            throw BadState("truncated");
        std::memcpy(out, m_p, n);
        Skip(n);
    }
    // Checks nothing itself: the caller must have made sure that n bytes are left, or m_left would
    // wrap round to a huge number.
    void Skip(size_t n)
    {
        m_p += n;
        m_left -= n;
    }
    const char* m_p;
    size_t m_left;
};

// Layout: bytes 0 to 3 magic, 4 and 5 version, 6 kind, and from 7 on what qCompress gives, which
// begins with the uncompressed length in 4 bytes. The header stays uncompressed, which lets Unwrap
// refuse a foreign state before it unpacks anything.
QByteArray Wrap(Kind kind, const QByteArray& payload)
{
    QByteArray out(kMagic, 4);
    quint16 version = kStateVersion;
    out.append(reinterpret_cast<const char*>(&version), 2);
    out.append(char(kind));
    out.append(qCompress(payload, 6));
    return out;
}

// The payload of a state of the given kind and its version, or an exception saying why there is none.
QByteArray Unwrap(const QByteArray& bytes, Kind kind, quint16& version)
{
    // The 7 header bytes and the 4 length bytes of qCompress are the least needed; with fewer, the
    // reads further on would leave the buffer.
    if (bytes.size() < 11)
        throw BadState("too short for a chart state");
    if (std::memcmp(bytes.constData(), kMagic, 4) != 0)
        throw BadState("not a chart state");
    std::memcpy(&version, bytes.constData() + 4, 2);
    if (version < 1 || version > kStateVersion)
        throw BadState("chart state of another version");
    if (quint8(bytes[6]) != kind)
        throw BadState("chart state of another kind");
    const auto* z = reinterpret_cast<const uchar*>(bytes.constData() + 7);
    // qCompress stores its length with the high byte first, unlike the other numbers of a state:
    // 00 00 01 00 is 256. It is checked before qUncompress, which sizes its buffer by it.
    quint32 declared = (quint32(z[0]) << 24) | (quint32(z[1]) << 16) | (quint32(z[2]) << 8) | quint32(z[3]);
    if (declared > kMaxStatePayload)
        throw BadState("chart state too large");
    QByteArray payload = qUncompress(z, qsizetype(bytes.size() - 7));
    // qUncompress gives an empty array when the data is corrupt, so this catches that failure as
    // well as a wrong length. A declared length of 0 passes, and the Reader then fails on its
    // first field.
    if (payload.size() != qsizetype(declared))
        throw BadState("chart state damaged");
    return payload;
}

void WriteGroup(Writer& w, const Group2D& g)
{
    w.F64(g.hole);
    w.U32(quint32(g.series.size()));
    for (const Series2D& s : g.series)
    {
        w.Doubles(s.x);
        w.Doubles(s.y);
        w.I32(s.points);
        w.I32(s.display);
        w.Line(s.line);
        w.I32(s.symbol.shape);
        w.I32(s.symbol.size);
        w.U32(s.symbol.color);
        w.Str(s.legend);
    }
    w.Each(g.pointMarks,
           [&w](const auto& e)
           {
               w.I32(e.first.first);
               w.I32(e.first.second);
               w.I32(e.second.shape);
               w.U32(e.second.color);
           });
}

Group2D ReadGroup(Reader& r)
{
    Group2D g;
    g.hole = r.F64();
    quint32 n = r.Count(4 + 4 + 8 + 12 + 12 + 4, kMaxSeries);
    g.series.resize(n);
    for (Series2D& s : g.series)
    {
        s.x = r.Doubles();
        s.y = r.Doubles();
        s.points = r.I32();
        // Keeps points usable as a bound for both lists, which may be longer: 10 x values, 8 y
        // values and 9 points are refused.
        if (s.points < 0 || size_t(s.points) > s.x.size() || size_t(s.points) > s.y.size())
            throw BadState("point count beyond the series' values");
        s.display = r.I32();
        s.line = r.Line();
        s.symbol.shape = r.I32();
        s.symbol.size = r.I32();
        s.symbol.color = r.U32();
        s.legend = r.Str();
    }
    r.Each(16, kMaxStatePayload / 16,
           [&]
           {
               int series = r.I32();
               int point = r.I32();
               PointMark mark;
               mark.shape = r.I32();
               mark.color = r.U32();
               g.pointMarks[{series, point}] = mark;
           });
    return g;
}

// The common course of the loads. The model is built in a local and moved to `out` only after the
// last check, so a failed load leaves the caller's model untouched. Other exceptions, such as lack
// of memory, pass through.
template <typename Model, typename ReadFn>
bool Load(const QByteArray& bytes, Kind kind, Model& out, std::string* error, ReadFn read)
{
    try
    {
        quint16 version = 0;
        QByteArray payload = Unwrap(bytes, kind, version);
        Reader r(payload);
        Model m = read(r, version);
        // Left-over bytes show that the payload was not laid out as the loader read it.
        if (!r.AtEnd())
            throw BadState("bytes after the chart state");
        out = std::move(m);
        return true;
    }
    catch (const BadState& e)
    {
        if (error)
            *error = e.what();
        return false;
    }
}
} // namespace

// The field order here is the file format. New fields go at the end, with a higher kStateVersion
// and a version test in LoadState, as legendTop and chartAreaSizeOnly show.
QByteArray SaveState(const Chart2DModel& m)
{
    Writer w;
    w.I32(m.borderType);
    w.I32(m.borderWidth);
    for (Colorref c : {m.interiorBg, m.interiorFg, m.chartAreaBg, m.chartAreaFg, m.plotAreaBg, m.plotAreaFg})
        w.U32(c);
    w.Text(m.header);
    w.Text(m.footer);
    w.Bool(m.legendShown);
    w.Bool(m.chartAreaAuto);
    for (int v : {m.chartArea.left, m.chartArea.top, m.chartArea.width, m.chartArea.height})
        w.I32(v);
    w.Bool(m.marginsAuto);
    for (int v : {m.margins.left, m.margins.top, m.margins.right, m.margins.bottom})
        w.I32(v);
    // No count is written for axes or groups, so how many of them the model has is part of the
    // format as well.
    for (const Axis2D& a : m.axes)
    {
        for (double v : {a.min, a.max, a.shownMin, a.shownMax, a.tick, a.minor, a.gridSpacing})
            w.F64(v);
        w.Bool(a.shown);
        w.Str(a.title);
        w.I32(a.decimals);
        w.I32(a.labelPrecision);
        w.Bool(a.gridAuto);
        w.Line(a.grid);
        w.Line(a.line);
        w.TextMap(a.valueLabels);
        w.Bool(a.axisSwitch);
    }
    for (const Group2D& g : m.groups)
        WriteGroup(w, g);
    w.Each(m.labels,
           [&w](const auto& e)
           {
               const Label2D& l = e.second;
               w.I32(e.first);
               w.Str(l.text);
               w.Bool(l.shown);
               w.U32(l.fg);
               w.U32(l.bg);
               w.I32(l.x);
               w.I32(l.y);
               w.I32(l.anchor);
           });
    w.Bool(m.marker.shown);
    w.I32(m.marker.group);
    w.I32(m.marker.series);
    w.I32(m.marker.point);
    w.Line(m.marker.line);
    w.Features(m.features);
    w.Each(m.removedBindings,
           [&w](const Binding& b)
           {
               w.I32(b.message);
               w.I32(b.modifiers);
               w.I32(b.key);
           });
    w.I32(m.legendTop);
    w.Bool(m.chartAreaSizeOnly);
    return Wrap(kKind2D, w.m_bytes);
}

bool LoadState(const QByteArray& bytes, Chart2DModel& out, std::string* error)
{
    return Load(
        bytes, kKind2D, out, error,
        [](Reader& r, quint16 version)
        {
            // Starts from the model's defaults, which stay in force for what an older version does
            // not hold.
            Chart2DModel m;
            m.borderType = r.I32();
            m.borderWidth = r.I32();
            for (Colorref* c :
                 {&m.interiorBg, &m.interiorFg, &m.chartAreaBg, &m.chartAreaFg, &m.plotAreaBg, &m.plotAreaFg})
                *c = r.U32();
            m.header = r.Text();
            m.footer = r.Text();
            m.legendShown = r.Bool();
            m.chartAreaAuto = r.Bool();
            for (int* v : {&m.chartArea.left, &m.chartArea.top, &m.chartArea.width, &m.chartArea.height})
                *v = r.I32();
            m.marginsAuto = r.Bool();
            for (int* v : {&m.margins.left, &m.margins.top, &m.margins.right, &m.margins.bottom})
                *v = r.I32();
            for (Axis2D& a : m.axes)
            {
                for (double* v :
                     {&a.min, &a.max, &a.shownMin, &a.shownMax, &a.tick, &a.minor, &a.gridSpacing})
                    *v = r.F64();
                a.shown = r.Bool();
                a.title = r.Str();
                a.decimals = r.I32();
                a.labelPrecision = r.I32();
                a.gridAuto = r.Bool();
                a.grid = r.Line();
                a.line = r.Line();
                a.valueLabels = r.TextMap<double>();
                a.axisSwitch = r.Bool();
            }
            for (Group2D& g : m.groups)
                g = ReadGroup(r);
            r.Each(33, 1u << 16,
                   [&]
                   {
                       int k = r.I32();
                       Label2D l;
                       l.text = r.Str();
                       l.shown = r.Bool();
                       l.fg = r.U32();
                       l.bg = r.U32();
                       l.x = r.I32();
                       l.y = r.I32();
                       l.anchor = r.I32();
                       m.labels[k] = l;
                   });
            m.marker.shown = r.Bool();
            m.marker.group = r.I32();
            m.marker.series = r.I32();
            m.marker.point = r.I32();
            m.marker.line = r.Line();
            m.features = r.Features();
            r.Each(12, 1u << 16,
                   [&]
                   {
                       Binding b;
                       b.message = r.I32();
                       b.modifiers = r.I32();
                       b.key = r.I32();
                       m.removedBindings.insert(b);
                   });
            // A version 1 payload ends after the removed bindings, so reading on would throw it
            // out as truncated.
            if (version >= 2)
            {
                m.legendTop = r.I32();
                if (m.legendTop < -1)
                    throw BadState("bad legend place");
                m.chartAreaSizeOnly = r.Bool();
            }
            return m;
        });
}

// A group alone has its own kind, so LoadState for a whole chart refuses these bytes and
// LoadGroupData refuses a whole chart.
QByteArray SaveGroupData(const Group2D& group)
{
    Writer w;
    WriteGroup(w, group);
    return Wrap(kKindGroup, w.m_bytes);
}

bool LoadGroupData(const QByteArray& bytes, Group2D& out, std::string* error)
{
    return Load(bytes, kKindGroup, out, error, [](Reader& r, quint16) { return ReadGroup(r); });
}

// No field of the 3D layout depends on the version, so its loader ignores that number; a new field
// would need a test like the one for 2D.
QByteArray SaveState(const Chart3DModel& m)
{
    Writer w;
    w.I32(m.borderType);
    w.I32(m.borderWidth);
    for (Colorref c : {m.interiorBg, m.interiorFg, m.chartAreaBg, m.chartAreaFg, m.plotCubeBg})
        w.U32(c);
    w.Text(m.header);
    for (int v : {m.legend.anchor, m.legend.orientation, m.legend.type, m.legend.range})
        w.I32(v);
    w.Bool(m.legend.shown);
    w.Str(m.legend.title);
    for (const LocationPart& p : m.location)
    {
        w.I32(p.value);
        w.Bool(p.automatic);
    }
    for (double v : {m.tilt, m.perspective, m.turn, m.magnification, m.translateX, m.translateY})
        w.F64(v);
    w.I32(m.controlMode);
    for (const Axis3D& a : m.axes)
    {
        w.F64(a.min);
        w.F64(a.max);
        w.Str(a.title);
        w.I32(a.fontSize);
        w.I32(a.annotation);
        w.TextMap(a.valueLabels);
        w.Line(a.grid);
    }
    const Group3D& g = m.group;
    w.I32(g.mode);
    w.F64(g.hole);
    w.I32(g.rows);
    w.I32(g.columns);
    w.Doubles(g.rowPos);
    w.Doubles(g.columnPos);
    w.Doubles(g.values);
    w.TextMap(g.columnLabels);
    w.Doubles(g.levels);
    w.Features(m.features);
    return Wrap(kKind3D, w.m_bytes);
}

bool LoadState(const QByteArray& bytes, Chart3DModel& out, std::string* error)
{
    return Load(
        bytes, kKind3D, out, error,
        [](Reader& r, quint16)
        {
            Chart3DModel m;
            m.borderType = r.I32();
            m.borderWidth = r.I32();
            for (Colorref* c : {&m.interiorBg, &m.interiorFg, &m.chartAreaBg, &m.chartAreaFg, &m.plotCubeBg})
                *c = r.U32();
            m.header = r.Text();
            for (int* v : {&m.legend.anchor, &m.legend.orientation, &m.legend.type, &m.legend.range})
                *v = r.I32();
            m.legend.shown = r.Bool();
            m.legend.title = r.Str();
            for (LocationPart& p : m.location)
            {
                p.value = r.I32();
                p.automatic = r.Bool();
            }
            for (double* v :
                 {&m.tilt, &m.perspective, &m.turn, &m.magnification, &m.translateX, &m.translateY})
                *v = r.F64();
            m.controlMode = r.I32();
            for (Axis3D& a : m.axes)
            {
                a.min = r.F64();
                a.max = r.F64();
                a.title = r.Str();
                a.fontSize = r.I32();
                a.annotation = r.I32();
                a.valueLabels = r.TextMap<double>();
                a.grid = r.Line();
            }
            Group3D& g = m.group;
            g.mode = r.I32();
            g.hole = r.F64();
            g.rows = r.I32();
            g.columns = r.I32();
            g.rowPos = r.Doubles();
            g.columnPos = r.Doubles();
            g.values = r.Doubles();
            // The grid is one flat list, so 3 rows by 4 columns need exactly 12 values. Negative
            // sizes are refused first, since two of them, cast to size_t, could multiply to a
            // fitting count.
            if (g.rows < 0 || g.columns < 0 || g.values.size() != size_t(g.rows) * size_t(g.columns))
                throw BadState("grid size unlike its values");
            g.columnLabels = r.TextMap<int>();
            g.levels = r.Doubles();
            if (g.levels.size() > size_t(kMaxLevels))
                throw BadState("too many levels");
            m.features = r.Features();
            return m;
        });
}

bool WriteFileBytes(const std::string& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file that commit puts in place of the old one. Returning
    // before commit drops it, so a failed write leaves an existing file as it was.
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

bool ReadFileBytes(const std::string& path, QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Bounds the compressed size before the whole file is read into memory. `bytes` is not touched
    // when this test or the opening fails.
    if (f.size() > qint64(kMaxStatePayload))
        return false;
    bytes = f.readAll();
    return true;
}
} // namespace zp::chart
