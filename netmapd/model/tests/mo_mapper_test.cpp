// MOMapper: one id per instance name, the same in every process that opens the database.
#include "model_test.h"

#include "model/mo_mapper.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs on both backends through the instantiation at the end. ModelTest gives each test an empty
// database and closes the model afterwards, so ids handed out by one test never reach another.
class MOMapperTest : public ModelTest {};

const std::vector<TopoBlob> names = {TopoBlob(std::string_view("\x30\x03\x02\x01\x05", 5)),
                                     TopoBlob(std::string_view("name '%' \0 x", 12)),
                                     TopoBlob(std::string_view("third"))};

TEST_P(MOMapperTest, TheSameNameGetsTheSameIdAcrossProcesses) {
    EXPECT_EQ(MOMapper::get_instance(), MOMapper::get_instance());
    int first = MOMapper::get_instance()->get_unique_id(names[0]);
    // Closed before the fork, so that the child does not inherit an open database connection and
    // share it with the parent.
    close_model();

    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: its own mapper over the same database.
        close(pipe_fd[0]);
        int ids[3];
        for (int i = 0; i < 3; ++i)
            ids[i] = MOMapper::get_instance()->get_unique_id(names[i]);
        ssize_t n = write(pipe_fd[1], ids, sizeof ids);
        // _exit ends the child without running the exit handlers and stream flushes copied from
        // the parent.
        _exit(n == sizeof ids ? 0 : 1);
    }
    // With this copy of the write end open, the read below would block forever if the child died
    // before writing.
    close(pipe_fd[1]);
    int child_ids[3] = {-1, -1, -1};
    ASSERT_EQ(read(pipe_fd[0], child_ids, sizeof child_ids),
              static_cast<ssize_t>(sizeof child_ids));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    MOMapper* mapper = MOMapper::get_instance();
    EXPECT_EQ(child_ids[0], first);
    // The child asked in the order 0, 1, 2. Asking in reverse shows that an id belongs to its name
    // and not to the order of the questions.
    for (int i = 2; i >= 0; --i) {
        EXPECT_EQ(mapper->get_unique_id(names[i]), child_ids[i]) << i;
        EXPECT_EQ(mapper->get_moi(child_ids[i]), names[i]) << i;
    }
    EXPECT_NE(child_ids[1], child_ids[2]);
    EXPECT_NE(child_ids[0], child_ids[1]);
}

INSTANTIATE_MODEL_TEST(MOMapperTest);

} // namespace
