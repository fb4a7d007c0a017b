// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes at the edge, through the window's own dialog: the largest count of cells and one cell
// row more, and sizes the address space left to the process cannot hold. Each refusal shows its
// message and leaves either the old lattice with its picture, or no lattice and nothing of it.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <fstream>

#include "shell/lattice_frame.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

std::shared_ptr<QStringList> AnswerBoxes() {
    auto texts = std::make_shared<QStringList>();
    WhenModal<QMessageBox>([texts](QMessageBox* m) {
        *texts << m->text();
        m->button(QMessageBox::Ok)->click();
    });
    return texts;
}

}  // namespace

class LatticeEdgeTest : public FrameTest {
    Q_OBJECT

  private:
    // A lattice with its path and displacement shown, so that a refusal has all to keep.
    void ShowEveryLayer() {
        AcceptParams(*m_frame, "60", "60", "0.75");
        RightClickAndChoose(*m_frame, kPath);
        RightClickAndChoose(*m_frame, kDisplacement);
        QVERIFY(m_state.path && m_state.displacement);
    }

    void ExpectOldLatticeKept(const Matrix* lattice, qint64 picture) {
        QCOMPARE(m_state.lattice.get(), lattice);
        QVERIFY(m_state.colours && m_state.path && m_state.displacement);
        QCOMPARE(m_frame->Flags().path, true);
        QCOMPARE(m_frame->Flags().displacement, true);
        QVERIFY(m_frame->Picture());
        QCOMPARE(m_frame->Picture()->cacheKey(), picture);
        QCOMPARE(m_frame->Picture()->size(), QSize(60, 60));
    }

    void ExpectNoLattice() {
        QVERIFY(!m_state.lattice && !m_state.colours && !m_state.path && !m_state.displacement);
        QCOMPARE(m_state.maxLabel, 0);
        QVERIFY(!m_frame->Flags().path && !m_frame->Flags().displacement);
        QCOMPARE(m_frame->Picture(), nullptr);
        const MenuSeen seen = RightClickAndChoose(*m_frame, {});
        QCOMPARE(seen.texts.size(), 3);
        const QImage shot = Grab(*m_frame);
        QCOMPARE(Word(shot, 320, 240), 0u);
    }

  private slots:
    void init() {
        QVERIFY(StartFrame([] { return 31u; }));
    }
    void cleanup() { EndFrame(); }

    // 65537 × 65535 is exactly 4294967295 cells: the dialog takes it and only memory refuses it
    // (51 GB, more than the machine has and, under the limit, more than the process may map).
    // 65536 × 65537 is over the count by 65535 cells and refused as too large.
    void edgeOfTheCount_data() {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<QString>("message");
        QTest::newRow("4294967295 cells")
            << "65537"
            << "65535" << false << "Недостаточно памяти для решетки 65537 × 65535.";
        QTest::newRow("4294967295 cells, limited address space")
            << "65537"
            << "65535" << true << "Недостаточно памяти";
        QTest::newRow("65535 cells over")
            << "65536"
            << "65537" << false
            << "Решетка 65536 × 65537 слишком велика: в ней больше 4294967295 клеток.";
        QTest::newRow("largest X and Y")
            << "999999999"
            << "4294967295" << false
            << "Решетка 999999999 × 4294967295 слишком велика: в ней больше 4294967295 клеток.";
    }

    void edgeOfTheCount() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, limited);
        QFETCH(QString, message);
        if (limited && kSanitized) {
            QSKIP("the sanitizer reserves more address space than any limit leaves");
        }
        ShowEveryLayer();
        const Matrix* lattice = m_state.lattice.get();
        const qint64 picture = m_frame->Picture()->cacheKey();
        auto boxes = AnswerBoxes();
        {
            std::optional<AddressSpaceLimit> limit;
            if (limited) {
                limit.emplace(AddressSpaceLimit::InUsePlus(std::uint64_t{1} << 30));
            }
            AcceptParams(*m_frame, x, y, "0.5");
        }
        QCOMPARE(boxes->size(), 1);
        QVERIFY2(boxes->front().startsWith(message), qPrintable(boxes->front()));
        ExpectOldLatticeKept(lattice, picture);
    }

    // 10000 × 10000 cells fit the machine's memory, not the address space left: with less than
    // the picture's 400 MB it is refused before anything is released; with room for the picture
    // but not for the lattice too, the old lattice is gone and nothing of it remains.
    void sizeTheAddressSpaceCannotHold_data() {
        QTest::addColumn<int>("headroomMb");
        QTest::addColumn<bool>("keepsOld");
        QTest::addColumn<QString>("message");
        QTest::newRow("no room for the picture")
            << 200 << true << "Недостаточно памяти для изображения решетки 10000 × 10000.";
        QTest::newRow("room for the picture only")
            << 600 << false << "Недостаточно памяти для решетки 10000 × 10000.";
    }

    void sizeTheAddressSpaceCannotHold() {
        QFETCH(int, headroomMb);
        QFETCH(bool, keepsOld);
        QFETCH(QString, message);
        if (kSanitized) {
            QSKIP("the sanitizer reserves more address space than any limit leaves");
        }
        ShowEveryLayer();
        const Matrix* lattice = m_state.lattice.get();
        const qint64 picture = m_frame->Picture()->cacheKey();
        auto boxes = AnswerBoxes();
        {
            const AddressSpaceLimit limit(
                AddressSpaceLimit::InUsePlus(std::uint64_t(headroomMb) << 20));
            AcceptParams(*m_frame, "10000", "10000", "0.5");
        }
        QCOMPARE(*boxes, QStringList{message});
        if (keepsOld) {
            ExpectOldLatticeKept(lattice, picture);
        } else {
            ExpectNoLattice();
        }
        // Whatever was refused, the next lattice is made as usual.
        AcceptParams(*m_frame, "70", "50", "0.6");
        QVERIFY(m_state.lattice && m_state.colours);
        QCOMPARE(m_frame->Picture()->size(), QSize(70, 50));
    }
};

QTEST_MAIN(LatticeEdgeTest)
#include "lattice_edge_gui_test.moc"
