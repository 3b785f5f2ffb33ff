/*
 * Turns the marked top-level groups of an HDF5 file into traces. read_smd_file walks the objects
 * in the root and hands each group that is_smd_group accepts to read_group, which checks the
 * shape, reads the whole dataset at once and splits it. That order matters, because the check is
 * what bounds the allocation. Exceptions of the HDF5 library are turned into a Refusal, so the
 * caller sees them in the same form as a failed check.
 */
#include "smd_file.h"

#include <H5Cpp.h>

#include "refusal.h"
#include "smd_layout.h"

namespace trace_io::detail {

namespace {

// The length is given so that the view covers these 8 bytes without counting on a terminating
// null.
constexpr std::string_view kSignature("\x89HDF\r\n\x1a\n", 8);

// HDF5 prints its error stack on every failure; silence it while reading (it is per thread in the
// thread-safe library) and give the old setting back afterwards.
class QuietHdf5Errors {
public:
    QuietHdf5Errors() {
        H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5Errors() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }
    // A copy would put the saved handler back a second time, perhaps while another reader still
    // wants silence.
    QuietHdf5Errors(const QuietHdf5Errors&) = delete;
    QuietHdf5Errors& operator=(const QuietHdf5Errors&) = delete;

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

bool is_smd_group(const H5::Group& group) {
    // A group without the attribute, or with one that is not a string, is passed over and not
    // refused, so other groups may share the file.
    if (!group.attrExists("format")) return false;
    const H5::Attribute attribute = group.openAttribute("format");
    if (attribute.getTypeClass() != H5T_STRING) return false;
    std::string value;
    // A fixed-length string can carry null padding; it is stripped so that "SMD" stored in five
    // bytes still matches.
    attribute.read(attribute.getDataType(), value);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value == "SMD";
}

void read_group(const H5::Group& group, const std::string& group_name, std::uint64_t file_bytes,
                const std::string& name, double dt, std::vector<Trace>& traces) {
    const std::string where = "group \"" + group_name + "\"";
    // The parent is tested first because HDF5 reports an error, not "absent", when a link in the
    // middle of a path is missing.
    if (!group.nameExists("data") || !group.nameExists("data/raw"))
        refuse(where + ": no dataset data/raw");
    const H5::DataSet raw = group.openDataSet("data/raw");
    const H5::DataSpace space = raw.getSpace();
    const int rank = space.getSimpleExtentNdims();
    // A scalar dataset has rank 0 and leaves dims empty, which the shape check then refuses.
    std::vector<hsize_t> dims(rank > 0 ? std::size_t(rank) : 0);
    if (rank > 0) space.getSimpleExtentDims(dims.data());
    const SmdShape shape = check_smd_shape(std::vector<std::uint64_t>(dims.begin(), dims.end()),
                                           raw.getStorageSize(), file_bytes, where);
    // The product cannot wrap here: check_smd_shape has refused shapes whose size in bytes
    // overflows.
    std::vector<double> values(shape.molecules * shape.frames * shape.colours);
    if (!values.empty()) raw.read(values.data(), H5::PredType::NATIVE_DOUBLE);
    append_smd_traces(values, shape, group_name, name, dt, traces);
}

}  // namespace

bool looks_like_hdf5(std::string_view first_bytes) { return first_bytes.substr(0, kSignature.size()) == kSignature; }

std::vector<Trace> read_smd_file(const std::string& path, const ReadOptions& options) {
    QuietHdf5Errors quiet;
    std::vector<Trace> traces;
    try {
        const H5::H5File file(path, H5F_ACC_RDONLY);
        const std::uint64_t file_bytes = file.getFileSize();
        const H5::Group root = file.openGroup("/");
        std::vector<std::string> groups;
        bool any = false;
        for (hsize_t i = 0; i < root.getNumObjs(); ++i) {
            if (root.getObjTypeByIdx(i) != H5G_GROUP) continue;
            const std::string group_name = root.getObjnameByIdx(i);
            groups.push_back(group_name);
            const H5::Group group = root.openGroup(group_name);
            if (!is_smd_group(group)) continue;
            any = true;
            read_group(group, group_name, file_bytes, path, options.dt, traces);
        }
        // A marked group with no molecules still counts, so the result can be empty without a
        // refusal.
        if (!any) {
            std::string listed;
            for (const std::string& g : groups) listed += (listed.empty() ? "\"" : ", \"") + g + "\"";
            refuse("no top-level group with the attribute format = \"SMD\" (groups: " +
                   (listed.empty() ? std::string("none") : listed) + ")");
        }
    } catch (const H5::Exception& error) {
        // Refusals raised inside the try block are not H5::Exception and pass by this handler with
        // their own message.
        refuse("HDF5 cannot read it: " + error.getDetailMsg());
    }
    return traces;
}

}  // namespace trace_io::detail
