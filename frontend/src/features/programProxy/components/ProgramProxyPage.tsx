import PlaceholderPage from "../../../components/PlaceholderPage";

// Still to come: the title only.
export default function ProgramProxyPage() {
  return <PlaceholderPage titleKey="programProxy.title" />;
}
