import PlaceholderPage from "../../../components/PlaceholderPage";

// Still to come: the title only.
export default function IPPoolPage() {
  return <PlaceholderPage titleKey="ipPool.title" />;
}
