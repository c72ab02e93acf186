// The flow-list model: rows newest first, texts by column, the bin texts and the state image added to the row
// put on top even after other rows went, and one image per state shared by every row.
#include <gtest/gtest.h>

#include "app/ui/main/flow_list_model.h"
#include "app/ui/tests/qt_app.h"

namespace kqb::ui {
namespace {

TEST(FlowListModelTest, RowsNewestFirstWithSharedStateImages) {
  EnsureQtApp();
  FlowListView view;
  FlowListModel& m = view.Model();
  m.SetCaptions({"  NO", "Tc(k)", "BIN NO.", "BIN name"});
  const auto first = m.InsertTop("1_1", {"5000"});
  const auto second = m.InsertTop("1_2", {"5100"});
  m.AppendTexts(second, {"3", ""});  // an empty bin name is a cell of its own
  m.SetState(second, FlowRowState::Pass);
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.Text(0, 0), "1_2");
  EXPECT_EQ(m.Text(0, 2), "3");
  EXPECT_EQ(m.Text(0, 3), "");
  EXPECT_EQ(m.Text(0, 4), "") << "past the row's texts";
  EXPECT_EQ(m.Text(1, 2), "") << "the older row has no bin yet";
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Tc(k)");

  // The older row is still found by its handle after the newer one went.
  view.selectRow(0);
  view.RemoveSelectedRows();
  ASSERT_EQ(m.rowCount(), 1);
  m.AppendTexts(first, {"7", "B"});
  m.SetState(first, FlowRowState::Reject);
  EXPECT_EQ(m.Text(0, 3), "B");
  m.AppendTexts(second, {"x"});  // gone: nothing happens
  EXPECT_EQ(m.rowCount(), 1);

  // Every row of a state shows the one image of that state; the three states differ.
  const auto third = m.InsertTop("1_3", {"5200"});
  m.SetState(third, FlowRowState::Reject);
  const auto fourth = m.InsertTop("1_4", {"5300"});
  m.SetState(fourth, FlowRowState::Failed);
  auto key = [&](int row) { return m.data(m.index(row, 0), Qt::DecorationRole).value<QIcon>().cacheKey(); };
  EXPECT_EQ(key(1), key(2));
  EXPECT_EQ(key(1), m.StateIcon(FlowRowState::Reject).cacheKey());
  EXPECT_NE(key(0), key(1));
  EXPECT_NE(m.StateIcon(FlowRowState::Pass).cacheKey(), m.StateIcon(FlowRowState::Reject).cacheKey());
  EXPECT_FALSE(m.data(m.index(1, 1), Qt::DecorationRole).isValid()) << "the image is on column 0 only";

  m.Clear();
  EXPECT_EQ(m.rowCount(), 0);
}

}  // namespace
}  // namespace kqb::ui
