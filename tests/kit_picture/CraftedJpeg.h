#pragma once
// Progressive JPEGs built marker by marker, the way a hostile file would be: every block
// is coded with the cheapest codes there are (a DC difference of 0, runs of empty blocks),
// so a few kilobytes declare a huge picture that libjpeg decodes without one complaint.
#include <QByteArray>
#include <vector>

namespace crafted {

struct Component {
    int h = 1, v = 1;    // sampling factors
    bool scanned = true; // gets a DC scan and the AC scans
};

struct Layout {
    int width = 64, height = 64;
    std::vector<Component> components{Component{}};
    int acBands = 0;      // AC scans split 1..63 into this many bands, each sent as first + refinement
    bool withData = true; // false: scan headers only, as if every scan's data were cut away
};

class Bits {
public:
    void put(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((value >> i) & 1);
            if (++m_used == 8) flush();
        }
    }
    QByteArray finish()
    {
        while (m_used != 0) put(1, 1); // pad with ones, as the standard asks
        return m_out;
    }

private:
    void flush()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF) m_out.append('\0');
        m_byte = 0;
        m_used = 0;
    }
    QByteArray m_out;
    unsigned m_byte = 0;
    int m_used = 0;
};

inline void segment(QByteArray& out, int marker, const QByteArray& body)
{
    out.append(char(0xFF)).append(char(marker));
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF)).append(body);
}

// Runs of empty blocks: EOBr (4-bit code r) plus r bits, 2^r .. 2^(r+1)-1 blocks a run.
inline void emptyBlocks(Bits& bits, long blocks)
{
    while (blocks > 0) {
        const long run = blocks > 32767 ? 32767 : blocks;
        int r = 0;
        while ((2L << r) <= run) ++r;
        bits.put(unsigned(r), 4);
        bits.put(unsigned(run - (1L << r)), r);
        blocks -= run;
    }
}

inline QByteArray progressive(const Layout& s)
{
    QByteArray out("\xFF\xD8", 2);
    QByteArray dqt(1, '\0');
    dqt.append(QByteArray(64, '\1'));
    segment(out, 0xDB, dqt);
    int hmax = 1, vmax = 1;
    for (const Component& c : s.components) {
        hmax = c.h > hmax ? c.h : hmax;
        vmax = c.v > vmax ? c.v : vmax;
    }
    QByteArray sof;
    sof.append(char(8)).append(char(s.height >> 8)).append(char(s.height & 0xFF));
    sof.append(char(s.width >> 8)).append(char(s.width & 0xFF)).append(char(s.components.size()));
    for (size_t i = 0; i < s.components.size(); ++i)
        sof.append(char(i + 1)).append(char(s.components[i].h << 4 | s.components[i].v)).append('\0');
    segment(out, 0xC2, sof);
    // DC: one 1-bit code, difference category 0. AC: EOB0..EOB14 as 4-bit codes 0..14.
    QByteArray dht;
    dht.append('\0').append('\1').append(QByteArray(15, '\0')).append('\0');
    dht.append(char(0x10)).append(QByteArray(3, '\0')).append(char(15)).append(QByteArray(12, '\0'));
    for (int r = 0; r < 15; ++r) dht.append(char(r << 4));
    segment(out, 0xC4, dht);
    const auto scan = [&](int component, int ss, int se, int ah, int al, long blocks) {
        QByteArray sos;
        sos.append('\1').append(char(component + 1)).append('\0');
        sos.append(char(ss)).append(char(se)).append(char(ah << 4 | al));
        segment(out, 0xDA, sos);
        if (!s.withData) return;
        Bits bits;
        if (ss == 0)
            for (long b = 0; b < blocks; ++b) bits.put(0, 1);
        else emptyBlocks(bits, blocks);
        out.append(bits.finish());
    };
    for (size_t i = 0; i < s.components.size(); ++i) {
        const Component& c = s.components[i];
        if (!c.scanned) continue;
        const long w = (long(s.width) * c.h + hmax - 1) / hmax, h = (long(s.height) * c.v + vmax - 1) / vmax;
        const long blocks = ((w + 7) / 8) * ((h + 7) / 8);
        scan(int(i), 0, 0, 0, 0, blocks);
        for (int band = 0; band < s.acBands; ++band) {
            const int from = 1 + 63 * band / s.acBands, to = 63 * (band + 1) / s.acBands;
            scan(int(i), from, to, 0, 1, blocks);
            scan(int(i), from, to, 1, 0, blocks);
        }
    }
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace crafted
